// The main window and the About box driven as a user drives them: clicks and keys on the real dialogs,
// real PNG files in a temporary working folder.

#include <QDeadlineTimer>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "bowmeter/about_dlg.h"
#include "bowmeter/bowmeter_dlg.h"
#include "bowmeter/dialog_templates.h"
#include "core/arc_measurement.h"
#include "core/binarization.h"
#include "core/fit_measurement.h"
#include "core/global_working_image.h"
#include "imagefiles/image_files.h"
#include "tests/bowmeter/qt_test_main.h"
#include "tests/support/marked_picture.h"

using namespace bowmeter;

namespace {

using bowmeter::testing::WriteMarkedPicture;

// 1.png as the worked example: its bend is 1194 mM.
void WriteWorkedExample() { bowmeter::testing::WriteWorkedExample(kInputFileName); }

QRgb CanvasPixel(const CBowmeterDlg& dialog, int x, int y) { return dialog.Canvas().pixel(x, y) & 0xFFFFFFU; }

// What the window shows on screen at device pixel (x, y).
QRgb ScreenPixel(CBowmeterDlg& dialog, int x, int y) {
    return dialog.grab().toImage().pixel(x, y) & 0xFFFFFFU;
}

QRgb Background(const CBowmeterDlg& dialog) {
    return dialog.palette().color(QPalette::Window).rgb() & 0xFFFFFFU;
}

// Runs `action` on the next popup menu or modal dialog once it is open: the code that opens it waits in
// its own event loop, so the test acts from a timer. Gives up after five seconds, closing what is open.
void WhenOpen(bool popup, std::function<void(QWidget*)> action) {
    auto* timer = new QTimer;
    const QDeadlineTimer deadline(5000);
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, popup, action = std::move(action)]() {
        QWidget* widget = popup ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
        if (widget != nullptr || deadline.hasExpired()) {
            timer->stop();
            timer->deleteLater();
            if (widget != nullptr) {
                action(widget);
            }
        }
    });
    timer->start(10);
}

// The pixels of a strip `thickness` pixels thick along the circle about (cx, cy) of radius `radius`, from
// column `left` to column `right`: a bent strip as the measurement by fit is meant for.
std::vector<Point> StripPoints(double cx, double cy, double radius, double thickness, int left, int right) {
    std::vector<Point> points;
    for (int x = left; x <= right; ++x) {
        for (int y = static_cast<int>(cy - radius - thickness);
             y <= static_cast<int>(cy + radius + thickness); ++y) {
            if (std::abs(std::hypot(x - cx, y - cy) - radius) <= thickness / 2) {
                points.push_back({x, y});
            }
        }
    }
    return points;
}

// A 240 x 160 white picture with one strip 7 pixels thick of `ink`, rising about 11 rows over its 180
// columns, its ends well inside the picture.
void WriteStrip(ColorRef ink) {
    WriteMarkedPicture(kInputFileName, 240, 160, StripPoints(120, 420, 360, 7, 30, 210), kWhite, ink);
}

// The colour as the canvas holds it (0xRRGGBB) of a working image's colour (0x00BBGGRR).
QRgb AsCanvasColor(ColorRef color) {
    return ((color & 0xFFU) << 16) | (color & 0xFF00U) | ((color >> 16) & 0xFFU);
}

// Chooses Measure by fit from the window's menu, opened by a right click, by the entry's mnemonic, and
// waits until the caption has changed from `caption`.
void MeasureByFitFromMenu(CBowmeterDlg& dialog, const QString& caption) {
    WhenOpen(true, [](QWidget* menu) { QTest::keyClick(menu, Qt::Key_M); });
    QTest::mouseClick(dialog.windowHandle(), Qt::RightButton, {}, QPoint(100, 100));
    QTRY_VERIFY(dialog.windowTitle() != caption);
}

// Closes a modal dialog that should not have opened, so a failing test does not hang.
void CloseAnyModal() {
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr) {
        modal->close();
    }
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir folder_;  // the working folder: Load reads 1.png and Save writes 2.png here

  private slots:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        QVERIFY(QDir::setCurrent(folder_.path()));
    }

    static void init() {
        TheWorkingImage().Destroy();
        std::filesystem::remove(kInputFileName);
        std::filesystem::remove(kOutputFileName);
    }

    static void cleanup() { CloseAnyModal(); }

    // The window and its buttons are laid out from template 102 in the units of the dialog font.
    static void LayoutFollowsTheDialogUnits() {
        CBowmeterDlg dialog;
        const DialogBaseUnits units = MeasureBaseUnits(dialog.font());
        const auto edge = [](int dlu, int base, int parts) { return (dlu * base + parts / 2) / parts; };
        QCOMPARE(dialog.size(), QSize(edge(817, units.x, 4), edge(492, units.y, 8)));
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Bowmeter"));
        QCOMPARE(dialog.property(kResourceIdProperty).toInt(), 102);

        struct Expected {
            int id;
            const char* text;
            int y;
        };
        for (const Expected& button : {Expected{1000, "Load", 2}, Expected{1001, "Grey", 20},
                                       Expected{1002, "Process", 37}, Expected{1003, "Save", 54}}) {
            const QPushButton* widget = dialog.Button(button.id);
            QVERIFY(widget != nullptr);
            QCOMPARE(widget->text(), QString::fromUtf8(button.text));
            QCOMPARE(widget->property(kResourceIdProperty).toInt(), button.id);
            const QRect expected(QPoint(edge(768, units.x, 4), edge(button.y, units.y, 8)),
                                 QPoint(edge(768 + 38, units.x, 4) - 1, edge(button.y + 16, units.y, 8) - 1));
            QCOMPARE(widget->geometry(), expected);
            QVERIFY(dialog.rect().contains(widget->geometry()));
        }
        const Qt::WindowFlags flags = dialog.windowFlags();
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint) && !(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!dialog.windowIcon().availableSizes().isEmpty());
        qInfo("base units %d x %d, window %d x %d, buttons %d x %d", units.x, units.y, dialog.width(),
              dialog.height(), dialog.Button(1000)->width(), dialog.Button(1000)->height());
    }

    // Focus starts on Load, Tab walks Load, Grey, Process, Save, and Enter presses the focused button.
    static void KeyboardWalksTheButtonsInOrder() {
        WriteWorkedExample();
        CBowmeterDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        for (const int id : {1000, 1001, 1002, 1003, 1000}) {
            QCOMPARE(dialog.focusWidget(), dialog.Button(id));
            if (id == 1003) {
                QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
                continue;
            }
            QSignalSpy pressed(dialog.Button(id), &QPushButton::clicked);
            QTest::keyClick(dialog.focusWidget(), id == 1001 ? Qt::Key_Enter : Qt::Key_Return);
            QCOMPARE(pressed.count(), 1);
            if (id == 1000 && dialog.focusWidget() != dialog.Button(id)) {
                break;
            }
            QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(dialog.windowTitle(), QStringLiteral("1194 mM"));  // Process ran from the keyboard
    }

    // The worked example through all four commands: the caption shows the bend and keeps it, 2.png holds
    // the marks, and the window shows the marked picture pixel for pixel.
    static void WorkedExampleThroughAllCommands() {
        WriteWorkedExample();
        CBowmeterDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QTest::mouseClick(dialog.Button(kIdLoad), Qt::LeftButton);
        QCOMPARE(TheWorkingImage().Width(), 40);
        QCOMPARE(CanvasPixel(dialog, 10, 20), 0x000000U);
        QCOMPARE(CanvasPixel(dialog, 11, 20), 0xFFFFFFU);
        QCOMPARE(CanvasPixel(dialog, 40, 20), Background(dialog));  // drawn 1:1, not scaled
        QTest::mouseClick(dialog.Button(kIdGrey), Qt::LeftButton);
        QTest::mouseClick(dialog.Button(kIdProcess), Qt::LeftButton);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("1194 mM"));
        QCOMPARE(CanvasPixel(dialog, 15, 25), 0xFFFF00U);  // a linked chain pixel, yellow

        QTest::mouseClick(dialog.Button(kIdSave), Qt::LeftButton);
        WorkingImage saved;
        const FileResult read = LoadImageFile(saved, kOutputFileName);
        QVERIFY2(read.Ok(), read.Message().c_str());
        QCOMPARE(saved.Width(), 40);
        QCOMPARE(saved.GetPixel(15, 25), ColorRef{0x00FFFF});  // yellow as 0x00BBGGRR
        QCOMPARE(saved.GetPixel(30, 22), ColorRef{0x00FFFF});
        // The window shows the saved picture pixel for pixel: one picture pixel per screen pixel.
        const QImage screen = dialog.grab().toImage();
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                const ColorRef color = saved.GetPixel(x, y);
                const QRgb expected =
                    qRgb(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                         static_cast<int>((color >> 16) & 0xFF));
                QCOMPARE(screen.pixel(x, y), expected);
            }
        }

        for (const int id : {kIdLoad, kIdGrey, kIdSave}) {
            QTest::mouseClick(dialog.Button(id), Qt::LeftButton);
            QCOMPARE(dialog.windowTitle(), QStringLiteral("1194 mM"));
        }
    }

    // A smaller picture is drawn over a larger one without clearing: the larger one's remainder stays until
    // the window is repainted in full.
    static void SmallerPictureLeavesTheRemainderUntilAFullRepaint() {
        CBowmeterDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        WriteMarkedPicture(kInputFileName, 60, 60, {}, kRed);
        QTest::mouseClick(dialog.Button(kIdLoad), Qt::LeftButton);
        WriteMarkedPicture(kInputFileName, 20, 20, {}, kBlue);
        QTest::mouseClick(dialog.Button(kIdLoad), Qt::LeftButton);
        QCOMPARE(CanvasPixel(dialog, 10, 10), 0x0000FFU);
        QCOMPARE(CanvasPixel(dialog, 40, 40), 0xFF0000U);
        QCOMPARE(ScreenPixel(dialog, 40, 40), 0xFF0000U);

        dialog.hide();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_COMPARE(ScreenPixel(dialog, 40, 40), Background(dialog));
        QCOMPARE(CanvasPixel(dialog, 40, 40), Background(dialog));
        QCOMPARE(ScreenPixel(dialog, 10, 10), 0x0000FFU);
    }

    // A failed Load or Save says why in a warning, without the wait cursor, and changes nothing.
    static void FailuresShowTheReasonAndKeepThePicture() {
        CBowmeterDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QString warning;
        bool waitCursorShown = true;
        const auto readAndClose = [&](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box != nullptr) {
                warning = box->text();
                waitCursorShown = QApplication::overrideCursor() != nullptr;
                QCOMPARE(box->icon(), QMessageBox::Warning);
            }
            widget->close();
        };

        WhenOpen(false, readAndClose);
        QTest::mouseClick(dialog.Button(kIdSave), Qt::LeftButton);  // nothing loaded yet
        WorkingImage empty;
        QCOMPARE(warning, QString::fromStdString(SaveImageFile(empty, kOutputFileName).Message()));
        QVERIFY(!warning.isEmpty());
        QVERIFY(!waitCursorShown);
        QVERIFY(!std::filesystem::exists(kOutputFileName));

        WriteWorkedExample();
        QTest::mouseClick(dialog.Button(kIdLoad), Qt::LeftButton);
        std::filesystem::remove(kInputFileName);
        warning.clear();
        waitCursorShown = true;
        WhenOpen(false, readAndClose);
        QTest::mouseClick(dialog.Button(kIdLoad), Qt::LeftButton);
        WorkingImage scratch;
        QCOMPARE(warning, QString::fromStdString(LoadImageFile(scratch, kInputFileName).Message()));
        QVERIFY(warning.startsWith(QStringLiteral("Cannot open 1.png")));
        QVERIFY(!waitCursorShown);
        QCOMPARE(TheWorkingImage().Width(), 40);  // the picture in memory stays
        QCOMPARE(CanvasPixel(dialog, 10, 20), 0x000000U);
        QCOMPARE(ScreenPixel(dialog, 10, 20), 0x000000U);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Bowmeter"));
    }

    // The About entry comes last, after a separator, in the window's menu, reached by the right mouse
    // button and by Shift+F10; choosing it opens the About box.
    static void MenuEndsWithTheAboutEntry_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("right click") << 0;
        QTest::newRow("Shift+F10") << 1;
    }
    static void MenuEndsWithTheAboutEntry() {
        QFETCH(int, how);
        CBowmeterDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));

        QStringList entries;
        bool lastFollowsSeparator = false;
        QString aboutTitle;
        WhenOpen(true, [&](QWidget* widget) {
            auto* menu = qobject_cast<QMenu*>(widget);
            QVERIFY(menu != nullptr);
            const QList<QAction*> actions = menu->actions();
            for (const QAction* action : actions) {
                entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
            }
            lastFollowsSeparator = actions.size() >= 2 && actions[actions.size() - 2]->isSeparator();
            WhenOpen(false, [&](QWidget* about) {
                aboutTitle = about->windowTitle();
                QVERIFY(qobject_cast<CAboutDlg*>(about) != nullptr);
                QTest::keyClick(about, Qt::Key_Return);
            });
            QTest::keyClick(menu, Qt::Key_A);  // the entry's mnemonic
        });
        if (how == 0) {
            QTest::mouseClick(dialog.windowHandle(), Qt::RightButton, {}, QPoint(100, 100));
        } else {
            // The Menu key comes as a context-menu event from the window system itself (tried on X11).
            QTest::keyClick(dialog.focusWidget(), Qt::Key_F10, Qt::ShiftModifier);
        }
        QTRY_COMPARE(aboutTitle, QStringLiteral("About Bowmeter"));
        QCOMPARE(entries.last(), QStringLiteral("&About Bowmeter..."));
        QVERIFY(lastFollowsSeparator);
        QVERIFY(dialog.isVisible());
    }

    // The window's menu holds Close, Measure by fit, Open and Save As, the zoom, and About, in this order
    // with separators between, from the mouse and from the keyboard; Measure by fit has no shortcut, so no
    // key of the window changes meaning.
    static void MenuHoldsMeasureByFitBeforeTheSeparator_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("right click") << 0;
        QTest::newRow("Shift+F10") << 1;
    }
    static void MenuHoldsMeasureByFitBeforeTheSeparator() {
        QFETCH(int, how);
        CBowmeterDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));

        QStringList entries;
        QStringList shortcuts;
        WhenOpen(true, [&](QWidget* widget) {
            for (const QAction* action : widget->actions()) {
                entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
                shortcuts << action->shortcut().toString();
            }
            QTest::keyClick(widget, Qt::Key_Escape);
        });
        if (how == 0) {
            QTest::mouseClick(dialog.windowHandle(), Qt::RightButton, {}, QPoint(100, 100));
        } else {
            QTest::keyClick(dialog.focusWidget(), Qt::Key_F10, Qt::ShiftModifier);
        }
        QTRY_VERIFY(!entries.isEmpty());
        QCOMPARE(entries, (QStringList{QStringLiteral("&Close"), QStringLiteral("&Measure by fit"),
                                       QStringLiteral("-"), QStringLiteral("&Open..."),
                                       QStringLiteral("Sa&ve As..."), QStringLiteral("-"),
                                       QStringLiteral("&Fit to window"), QStringLiteral("Actual &size"),
                                       QStringLiteral("-"), QStringLiteral("&About Bowmeter...")}));
        QCOMPARE(shortcuts.at(0), QKeySequence(Qt::ALT | Qt::Key_F4).toString());
        QCOMPARE(shortcuts.at(1), QString());
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Bowmeter"));  // Esc in the menu measured nothing
    }

    // Measure by fit measures the picture as the commands left it (after Load, or after Grey too), puts
    // the fit's bend into the caption, and shows the picture with the fit's marks: yellow where the
    // centreline runs, every other pixel as it was.
    static void MeasureByFitMarksThePictureAsItIs_data() {
        QTest::addColumn<ColorRef>("ink");
        QTest::addColumn<bool>("grey");
        QTest::addColumn<bool>("found");
        QTest::newRow("black strip, loaded") << kBlack << false << true;
        QTest::newRow("black strip, after Grey") << kBlack << true << true;
        QTest::newRow("grey strip, loaded") << ColorRef{0x646464} << false << true;
        // Grey turns a strip lighter than its threshold white: nothing is left to measure.
        QTest::newRow("grey strip, after Grey") << ColorRef{0x646464} << true << false;
    }
    static void MeasureByFitMarksThePictureAsItIs() {
        QFETCH(ColorRef, ink);
        QFETCH(bool, grey);
        QFETCH(bool, found);
        WriteStrip(ink);
        CBowmeterDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTest::mouseClick(dialog.Button(kIdLoad), Qt::LeftButton);
        if (grey) {
            QTest::mouseClick(dialog.Button(kIdGrey), Qt::LeftButton);
        }

        // The picture as the window holds it before the fit, and where the fit's marks go: every pixel
        // they paint, dashes and gaps alike, differs on a black picture.
        WorkingImage before;
        const FileResult read = LoadImageFile(before, kInputFileName);
        QVERIFY2(read.Ok(), read.Message().c_str());
        if (grey) {
            BinarizeImage(before);
        }
        const FitMeasurement fit = FitArc(before);
        QCOMPARE(fit.found, found);
        WorkingImage marks;
        QVERIFY(marks.Create(before.Width(), before.Height(), 24));
        DrawFitMarks(marks, fit);  // Create leaves the pixels black

        MeasureByFitFromMenu(dialog, QStringLiteral("Bowmeter"));
        QCOMPARE(dialog.windowTitle(), QString::fromStdString(FormatBendValue(fit.bendValue)));
        QCOMPARE(dialog.windowTitle() == QString::fromUtf8(kNoArcText), !found);

        int yellow = 0;
        for (int y = 0; y < before.Height(); ++y) {
            for (int x = 0; x < before.Width(); ++x) {
                const QRgb shown = CanvasPixel(dialog, x, y);
                yellow += shown == 0xFFFF00U ? 1 : 0;
                if (marks.GetPixel(x, y) == kBlack) {
                    QVERIFY2(shown == AsCanvasColor(before.GetPixel(x, y)),
                             qPrintable(QStringLiteral("unmarked pixel (%1, %2) changed").arg(x).arg(y)));
                }
                // The canvas shows the working image as the fit left it.
                QCOMPARE(shown, AsCanvasColor(TheWorkingImage().GetPixel(x, y)));
            }
        }
        if (found) {
            QVERIFY2(yellow >= 100, qPrintable(QStringLiteral("%1 yellow pixels").arg(yellow)));
        } else {
            QCOMPARE(yellow, 0);
        }
        QCOMPARE(ScreenPixel(dialog, 120, 60), CanvasPixel(dialog, 120, 60));  // shown at once
    }

    // The caption keeps the bend alone; a doubtful fit names its warnings in a tip beneath the buttons, up
    // long enough to be read and gone at the next click; a sound fit shows none.
    static void DoubtsShowInATipAndTheCaptionKeepsTheBend_data() {
        QTest::addColumn<std::vector<Point>>("strips");
        QTest::addColumn<QString>("tip");
        const std::vector<Point> strip = StripPoints(120, 420, 360, 7, 30, 210);
        std::vector<Point> two = strip;
        const std::vector<Point> second = StripPoints(120, 500, 360, 7, 30, 210);
        two.insert(two.end(), second.begin(), second.end());
        QTest::newRow("one strip") << strip << QString();
        QTest::newRow("two strips alike") << two << QStringLiteral("Doubtful result: several-candidates");
        QTest::newRow("strip off the left edge")
            << StripPoints(120, 420, 360, 7, 0, 210) << QStringLiteral("Doubtful result: arc-leaves-picture");
    }
    static void DoubtsShowInATipAndTheCaptionKeepsTheBend() {
        QFETCH(std::vector<Point>, strips);
        QFETCH(QString, tip);
        WriteMarkedPicture(kInputFileName, 240, 200, strips);
        CBowmeterDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTest::mouseClick(dialog.Button(kIdLoad), Qt::LeftButton);
        const std::vector<QRect> buttons{
            dialog.Button(kIdLoad)->geometry(), dialog.Button(kIdGrey)->geometry(),
            dialog.Button(kIdProcess)->geometry(), dialog.Button(kIdSave)->geometry()};

        MeasureByFitFromMenu(dialog, QStringLiteral("Bowmeter"));
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]+ mM$")).match(dialog.windowTitle()).hasMatch(),
                 qPrintable(dialog.windowTitle()));
        const auto* shown = dialog.findChild<QLabel*>(QStringLiteral("doubtsTip"));
        QVERIFY(shown != nullptr);
        if (tip.isEmpty()) {
            QVERIFY(!shown->isVisible());
            return;
        }
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->text(), tip);
        QVERIFY(dialog.rect().contains(shown->geometry()));
        for (int i = 0; i < 4; ++i) {
            QVERIFY(!shown->geometry().intersects(buttons[i]));
            QCOMPARE(dialog.Button(kIdLoad + i)->geometry(), buttons[i]);  // the layout stays
        }
        QTest::qWait(1000);
        QVERIFY(shown->isVisible());
        // Through the window, as the window system delivers a click: the tip goes and the button works.
        const QSignalSpy pressed(dialog.Button(kIdProcess), &QPushButton::clicked);
        QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, {}, buttons[kIdProcess - kIdLoad].center());
        QVERIFY(!shown->isVisible());
        QCOMPARE(pressed.count(), 1);
    }

    // On an empty working image Measure by fit does what Process does: "No arc found" in the caption,
    // no message, no tip, nothing drawn.
    static void EmptyPictureGivesNoArcFound_data() {
        QTest::addColumn<bool>("byFit");
        QTest::newRow("Process") << false;
        QTest::newRow("Measure by fit") << true;
    }
    static void EmptyPictureGivesNoArcFound() {
        QFETCH(bool, byFit);
        CBowmeterDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // A message box would wait for an answer: one that opens is noted and closed.
        bool modalOpened = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&modalOpened]() {
            if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr) {
                modalOpened = true;
                modal->close();
            }
        });
        watch.start(10);
        if (byFit) {
            MeasureByFitFromMenu(dialog, QStringLiteral("Bowmeter"));
        } else {
            QTest::mouseClick(dialog.Button(kIdProcess), Qt::LeftButton);
        }
        QCOMPARE(dialog.windowTitle(), QStringLiteral("No arc found"));
        QTest::qWait(100);
        QVERIFY(!modalOpened);
        QVERIFY(!dialog.findChild<QLabel*>(QStringLiteral("doubtsTip"))->isVisible());
        QVERIFY(TheWorkingImage().IsNull());
        QCOMPARE(CanvasPixel(dialog, 10, 10), Background(dialog));
        QCOMPARE(ScreenPixel(dialog, 10, 10), Background(dialog));
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // F1 opens the About box, laid out from template 100; Esc closes it, and Esc closes the main window.
    static void F1OpensAboutAndEscCloses() {
        CBowmeterDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));

        bool checked = false;
        WhenOpen(false, [&](QWidget* widget) {
            auto* about = qobject_cast<CAboutDlg*>(widget);
            QVERIFY(about != nullptr);
            QCOMPARE(about->property(kResourceIdProperty).toInt(), 100);
            const DialogBaseUnits units = MeasureBaseUnits(about->font());
            QCOMPARE(about->size(), MapDialogSize(170, 62, units));
            auto* ok = about->findChild<QPushButton*>(QStringLiteral("okButton"));
            QVERIFY(ok != nullptr);
            QCOMPARE(ok->text(), QStringLiteral("OK"));
            QVERIFY(ok->isDefault());
            QCOMPARE(ok->geometry(), MapDialogRect({113, 41, 50, 14}, units));
            QStringList texts;
            for (const QLabel* label : about->findChildren<QLabel*>()) {
                if (!label->text().isEmpty()) {
                    texts << label->text();
                    // Each line fits its box in the dialog font.
                    QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                             qPrintable(label->text()));
                    if (label->text() == QStringLiteral("Bowmeter, Version 1.0.0.1")) {
                        QVERIFY(label->toolTip().contains(QStringLiteral("1.0.0.1")));
                    }
                } else {
                    QVERIFY(!label->pixmap().isNull());  // the icon
                }
            }
            QVERIFY(texts.contains(QStringLiteral("Bowmeter, Version 1.0.0.1")));
            QCOMPARE(texts.size(), 2);
            checked = true;
            QTest::keyClick(about, Qt::Key_Escape);
        });
        QTest::keyClick(dialog.focusWidget(), Qt::Key_F1);
        QVERIFY(checked);
        QVERIFY(dialog.isVisible());

        QTest::keyClick(dialog.focusWidget(), Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
};

BOWMETER_QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
