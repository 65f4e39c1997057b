// The picture area with pictures larger than the window: scroll bars only where the picture does not fit,
// the marks seen 1:1 after scrolling to them, the keys and the wheel that scroll, and Fit to window, which
// shows the whole picture scaled down with its marks but changes neither the working image nor what Save
// writes.

#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "bowmeter/bowmeter_dlg.h"
#include "bowmeter/dialog_templates.h"
#include "core/global_working_image.h"
#include "imagefiles/image_files.h"
#include "tests/bowmeter/qt_test_main.h"
#include "tests/support/marked_picture.h"

using namespace bowmeter;

namespace {

// Where the worked example's arc lies in the large picture: far from the top-left corner, beyond any
// window.
constexpr int kArcLeft = 3000;
constexpr int kArcTop = 2200;

// A 4000 x 3000 white picture with the worked example's arc at (kArcLeft, kArcTop).
void WriteLargeArc() {
    std::vector<Point> points;
    for (const Point& p : testing::WorkedExamplePoints()) {
        points.push_back({p.x + kArcLeft, p.y + kArcTop});
    }
    testing::WriteMarkedPicture(kInputFileName, 4000, 3000, points);
}

QScrollBar* Bar(const CBowmeterDlg& dialog, Qt::Orientation orientation) {
    return dialog.findChild<QScrollBar*>(orientation == Qt::Horizontal ? QStringLiteral("horizontalScrollBar")
                                                                       : QStringLiteral("verticalScrollBar"));
}

QRgb AsCanvasColor(ColorRef color) {
    return ((color & 0xFFU) << 16) | (color & 0xFF00U) | ((color >> 16) & 0xFFU);
}

// Pixels of the three mark colours in a region of the canvas.
struct MarkCount {
    int yellow = 0;
    int red = 0;
    int blue = 0;
};
MarkCount CountMarks(const QImage& canvas, const QRect& region) {
    MarkCount count;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb pixel = canvas.pixel(x, y) & 0xFFFFFFU;
            count.yellow += pixel == 0xFFFF00U ? 1 : 0;
            count.red += pixel == 0xFF0000U ? 1 : 0;
            count.blue += pixel == 0x0000FFU ? 1 : 0;
        }
    }
    return count;
}

// The working image's pixels, to show that the view changes none of them.
std::vector<ColorRef> Pixels(const WorkingImage& image, const QRect& region) {
    std::vector<ColorRef> pixels;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            pixels.push_back(image.GetPixel(x, y));
        }
    }
    return pixels;
}

void Wheel(CBowmeterDlg& dialog, QPoint angle, Qt::KeyboardModifiers modifiers) {
    QWheelEvent wheel(QPointF(100, 100), dialog.mapToGlobal(QPointF(100, 100)), QPoint(), angle, Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&dialog, &wheel);
}

}  // namespace

class PictureAreaTest : public QObject {
    Q_OBJECT
    QTemporaryDir folder_;  // the working folder: Load reads 1.png and Save writes 2.png here

  private slots:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        QVERIFY(QDir::setCurrent(folder_.path()));
    }

    static void init() { TheWorkingImage().Destroy(); }

    // Scroll bars where the picture is larger than the client area, and only there; a picture that fits
    // has none and lands 1:1 at the top-left corner as before.
    static void ScrollBarsOnlyWhereThePictureDoesNotFit_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<bool>("vertical");
        QTest::newRow("4000 x 3000") << QSize(4000, 3000) << true << true;
        QTest::newRow("200 x 100") << QSize(200, 100) << false << false;
        QTest::newRow("4000 x 100") << QSize(4000, 100) << true << false;
    }
    static void ScrollBarsOnlyWhereThePictureDoesNotFit() {
        QFETCH(QSize, picture);
        QFETCH(bool, horizontal);
        QFETCH(bool, vertical);
        testing::WriteMarkedPicture(kInputFileName, picture.width(), picture.height(), {{0, 0}, {5, 7}});
        CBowmeterDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(dialog.Button(kIdLoad), Qt::LeftButton);
        QCOMPARE(Bar(dialog, Qt::Horizontal)->isVisible(), horizontal);
        QCOMPARE(Bar(dialog, Qt::Vertical)->isVisible(), vertical);
        QCOMPARE(dialog.Canvas().pixel(5, 7) & 0xFFFFFFU, 0x000000U);  // 1:1 from the top-left corner
        QCOMPARE(dialog.Canvas().pixel(6, 7) & 0xFFFFFFU, 0xFFFFFFU);
        const qreal ratio = dialog.devicePixelRatio();
        if (horizontal) {
            // The bar's range takes the picture to its right edge, one device pixel per picture pixel.
            const QScrollBar* bar = Bar(dialog, Qt::Horizontal);
            QCOMPARE(bar->maximum() + bar->pageStep(), picture.width());
            QVERIFY(bar->pageStep() <= qRound(dialog.width() * ratio));
        }
        for (const ControlTemplate& control : kMainButtons) {
            QVERIFY(dialog.Button(control.id)->isVisible());
        }
    }

    // After Process on a large picture the marks lie far outside the window; scrolled there, the window
    // shows them pixel for pixel as the working image holds them.
    static void ScrolledToTheArcTheMarksShow1To1() {
        WriteLargeArc();
        CBowmeterDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(dialog.Button(kIdLoad), Qt::LeftButton);
        QTest::mouseClick(dialog.Button(kIdProcess), Qt::LeftButton);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("1194 mM"));
        const QRect arc(kArcLeft, kArcTop, testing::kWorkedExampleSize, testing::kWorkedExampleSize);
        QCOMPARE(CountMarks(dialog.Canvas(), QRect(0, 0, 200, 200)).yellow, 0);  // nothing at the corner

        // As far as the bars go towards the arc, which then lies within the client area.
        Bar(dialog, Qt::Horizontal)->setValue(kArcLeft - 100);
        Bar(dialog, Qt::Vertical)->setValue(kArcTop - 50);
        const QPoint offset(Bar(dialog, Qt::Horizontal)->value(), Bar(dialog, Qt::Vertical)->value());
        QVERIFY(offset.x() > 0 && offset.y() > 0);
        // (15, 25) of the arc, a linked chain pixel: yellow.
        QTRY_COMPARE(dialog.Canvas().pixel(kArcLeft + 15 - offset.x(), kArcTop + 25 - offset.y()) & 0xFFFFFFU,
                     0xFFFF00U);
        int differing = 0;
        for (int y = arc.top(); y <= arc.bottom(); ++y) {
            for (int x = arc.left(); x <= arc.right(); ++x) {
                const QRgb shown = dialog.Canvas().pixel(x - offset.x(), y - offset.y()) & 0xFFFFFFU;
                differing += shown != AsCanvasColor(TheWorkingImage().GetPixel(x, y)) ? 1 : 0;
            }
        }
        QCOMPARE(differing, 0);
        const MarkCount marks = CountMarks(dialog.Canvas(), arc.translated(-offset));
        QVERIFY(marks.yellow > 0 && marks.red > 0 && marks.blue > 0);
    }

    // After a click on the picture the keys scroll it as in any scrolled area; the wheel scrolls down,
    // Shift+wheel sideways. Tab still walks the buttons.
    static void KeysAndWheelScrollThePicture() {
        WriteLargeArc();
        CBowmeterDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTest::mouseClick(dialog.Button(kIdLoad), Qt::LeftButton);
        QScrollBar* across = Bar(dialog, Qt::Horizontal);
        QScrollBar* down = Bar(dialog, Qt::Vertical);

        QTest::keyClick(dialog.focusWidget(), Qt::Key_Down);  // Load has the focus: nothing scrolls
        QCOMPARE(down->value(), 0);
        QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, {}, QPoint(100, 100));
        QCOMPARE(dialog.focusWidget(), &dialog);
        QTest::keyClick(&dialog, Qt::Key_Down);
        QCOMPARE(down->value(), down->singleStep());
        QTest::keyClick(&dialog, Qt::Key_PageDown);
        QCOMPARE(down->value(), std::min(down->maximum(), down->singleStep() + down->pageStep()));
        QTest::keyClick(&dialog, Qt::Key_End);
        QCOMPARE(down->value(), down->maximum());
        QTest::keyClick(&dialog, Qt::Key_Home);
        QCOMPARE(down->value(), 0);
        QTest::keyClick(&dialog, Qt::Key_Right);
        QCOMPARE(across->value(), across->singleStep());

        Wheel(dialog, QPoint(0, -120), Qt::NoModifier);
        QCOMPARE(down->value(), 3 * down->singleStep());
        Wheel(dialog, QPoint(0, -120), Qt::ShiftModifier);
        QCOMPARE(across->value(), 4 * across->singleStep());

        QTest::keyClick(&dialog, Qt::Key_Tab);
        QCOMPARE(dialog.focusWidget(), dialog.Button(kIdLoad));
    }

    // Fit to window shows all of the picture scaled down into the client area, no scroll bars, the marks
    // still there; the working image and what Save writes stay as they were; Actual size goes back to 1:1.
    static void FitToWindowShowsAllWithTheMarksAndChangesNothing() {
        WriteLargeArc();
        CBowmeterDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTest::mouseClick(dialog.Button(kIdLoad), Qt::LeftButton);
        QTest::mouseClick(dialog.Button(kIdProcess), Qt::LeftButton);
        const QRect arc(kArcLeft, kArcTop, testing::kWorkedExampleSize, testing::kWorkedExampleSize);
        const std::vector<ColorRef> before = Pixels(TheWorkingImage(), arc);

        QTest::keyClick(dialog.focusWidget(), Qt::Key_0, Qt::ControlModifier);
        QTRY_VERIFY(!Bar(dialog, Qt::Horizontal)->isVisible() && !Bar(dialog, Qt::Vertical)->isVisible());
        const QSize client = dialog.Canvas().size();
        const double scale = std::min(client.width() / 4000.0, client.height() / 3000.0);
        const QSize scaled(qRound(4000 * scale), qRound(3000 * scale));
        QVERIFY(scaled.width() <= client.width() && scaled.height() <= client.height());
        // The arc's box in the scaled picture, a pixel around it for the rounding of the boxes.
        const QRect shownArc(int(arc.left() * scale) - 1, int(arc.top() * scale) - 1,
                             int(arc.width() * scale) + 3, int(arc.height() * scale) + 3);
        QTRY_VERIFY(CountMarks(dialog.Canvas(), shownArc).yellow > 0);
        const MarkCount marks = CountMarks(dialog.Canvas(), shownArc);
        QVERIFY2(marks.red > 0 && marks.blue > 0,
                 qPrintable(QStringLiteral("%1 red, %2 blue").arg(marks.red).arg(marks.blue)));
        // Nowhere else: the marks are where the arc is.
        const MarkCount all = CountMarks(dialog.Canvas(), QRect(QPoint(0, 0), scaled));
        QCOMPARE(all.yellow, marks.yellow);
        QCOMPARE(all.red, marks.red);
        QCOMPARE(all.blue, marks.blue);
        QCOMPARE(dialog.Canvas().pixel(scaled.width() - 1, scaled.height() - 1) & 0xFFFFFFU,
                 0xFFFFFFU);  // the corner
        if (scaled.width() < client.width()) {
            QCOMPARE(dialog.Canvas().pixel(scaled.width(), 10),
                     dialog.palette().color(QPalette::Window).rgba());  // beyond it the background
        }

        // Zoom is for the eye only.
        QCOMPARE(TheWorkingImage().Width(), 4000);
        QVERIFY(Pixels(TheWorkingImage(), arc) == before);
        QTest::mouseClick(dialog.Button(kIdSave), Qt::LeftButton);
        WorkingImage saved;
        QVERIFY(LoadImageFile(saved, kOutputFileName).Ok());
        QCOMPARE(saved.Width(), 4000);
        QVERIFY(Pixels(saved, arc) == before);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("1194 mM"));

        // Zoom in and out step by step, then back to 1:1: the vertical bar's range follows the scaled
        // picture's height.
        QScrollBar* down = Bar(dialog, Qt::Vertical);
        const auto shownHeight = [down] {
            return down->isVisible() ? down->maximum() + down->pageStep() : 0;
        };
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Equal, Qt::ControlModifier);
        QTRY_VERIFY(down->isVisible());
        const int zoomed = shownHeight();
        QVERIFY2(zoomed > scaled.height() && zoomed < 3000, qPrintable(QString::number(zoomed)));
        QTest::keyClick(dialog.focusWidget(), Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(shownHeight(), 3000);
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Minus, Qt::ControlModifier);
        QVERIFY(shownHeight() < 3000);
        Wheel(dialog, QPoint(0, 120), Qt::ControlModifier);  // one notch in: back to 1:1
        QCOMPARE(shownHeight(), 3000);
        QVERIFY(Pixels(TheWorkingImage(), arc) == before);
    }
};

BOWMETER_QTEST_MAIN(PictureAreaTest)
#include "picture_area_test.moc"
