// The main window on a screen smaller than its template (run with a small offscreen screen): it is capped
// to the screen's work area, every button stays on screen and works, and the picture area shows less.

#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include "bowmeter/bowmeter_dlg.h"
#include "bowmeter/dialog_templates.h"
#include "core/global_working_image.h"
#include "imagefiles/image_files.h"
#include "tests/bowmeter/qt_test_main.h"
#include "tests/support/marked_picture.h"

using namespace bowmeter;

class SmallScreenTest : public QObject {
    Q_OBJECT
    QTemporaryDir folder_;  // the working folder: Load reads 1.png here

  private slots:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        QVERIFY(QDir::setCurrent(folder_.path()));
    }

    static void WindowIsCappedToTheWorkArea() {
        CBowmeterDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const DialogBaseUnits units = MeasureBaseUnits(dialog.font());
        const QSize full = MapDialogSize(kMainDialogWidth, kMainDialogHeight, units);
        const QRect area = dialog.screen()->availableGeometry();
        QVERIFY2(full.width() > area.width() && full.height() > area.height(),
                 "this test needs a screen smaller than the window's template");

        // Window and frame fill the work area exactly, and the window stays fixed in size.
        QCOMPARE(dialog.frameGeometry(), area);
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());

        for (const ControlTemplate& control : kMainButtons) {
            const QPushButton* button = dialog.Button(control.id);
            const QRect inTemplate = MapDialogRect(control.rect, units);
            // Same size and the same distance from the right and top edges as in the template.
            QCOMPARE(button->size(), inTemplate.size());
            QCOMPARE(dialog.width() - button->geometry().right(), full.width() - inTemplate.right());
            QCOMPARE(button->y(), inTemplate.y());
            QVERIFY(dialog.rect().contains(button->geometry()));
            QVERIFY(area.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())));
        }
    }

    // The buttons work where they now are, and the picture still lands one pixel per screen pixel from the
    // top-left corner; what lies beyond the smaller window is not shown.
    static void ButtonsWorkAndThePictureShowsLess() {
        TheWorkingImage().Destroy();
        CBowmeterDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        testing::WriteMarkedPicture(kInputFileName, 1600, 1000, testing::WorkedExamplePoints());
        QTest::mouseClick(dialog.Button(kIdLoad), Qt::LeftButton);
        QCOMPARE(TheWorkingImage().Width(), 1600);
        QTest::mouseClick(dialog.Button(kIdProcess), Qt::LeftButton);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("1194 mM"));
        const qreal ratio = dialog.devicePixelRatio();
        QCOMPARE(dialog.Canvas().size(), (QSizeF(dialog.size()) * ratio).toSize());
        QCOMPARE(dialog.Canvas().pixel(15, 25) & 0xFFFFFFU, 0xFFFF00U);  // a linked chain pixel, yellow
        QCOMPARE(dialog.Canvas().pixel(10, 20) & 0xFFFFFFU, 0xFF0000U);  // the chord's first pixel, red
    }
};

BOWMETER_QTEST_MAIN(SmallScreenTest)
#include "small_screen_test.moc"
