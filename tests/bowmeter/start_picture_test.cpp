// `bowmeter PICTURE` as the program runs it: the command line gives the picture, and InitInstance opens it
// once the window shows, as Load opens 1.png; a picture that does not open leaves the working image as it
// was and says which file and why.

#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "bowmeter/bowmeter_app.h"
#include "bowmeter/bowmeter_dlg.h"
#include "bowmeter/command_line.h"
#include "core/global_working_image.h"
#include "imagefiles/image_files.h"
#include "tests/support/marked_picture.h"

namespace {

int failures = 0;

void Check(bool condition, const char* what) {
    if (!condition) {
        qWarning("FAIL: %s", what);
        ++failures;
    }
}

// Runs the window with `picture` until `inspect` has looked at the window shown with it, then closes it.
// A message box that opens is read into `message` and closed.
void RunWith(bowmeter::CBowmeterApp& app, const QString& picture, QString& message,
             const std::function<void(bowmeter::CBowmeterDlg&)>& inspect) {
    QTimer poll;
    int ticks = 0;
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box != nullptr) {
            message = box->text();
            box->close();
            return;
        }
        auto* dialog = qobject_cast<bowmeter::CBowmeterDlg*>(QApplication::activeModalWidget());
        // A few ticks for the picture to be opened from the modal loop.
        if (dialog == nullptr || !dialog->isVisible() || ++ticks < 10) {
            return;
        }
        poll.stop();
        inspect(*dialog);
        dialog->reject();
    });
    poll.start(10);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { qFatal("FAIL: the main window did not close"); });
    watchdog.start(10000);
    Check(app.InitInstance(picture) == 0, "closing the window ends with exit code 0");
}

}  // namespace

int main() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const QTemporaryDir folder;
    if (!folder.isValid() || !QDir::setCurrent(folder.path())) {
        qWarning("FAIL: cannot prepare the working folder");
        return 1;
    }
    bowmeter::testing::WriteMarkedPicture("scan.png", 70, 30, {{2, 3}});
    bowmeter::testing::WriteMarkedPicture(bowmeter::kInputFileName, 10, 10, {});
    char name[] = "bowmeter";
    char operand[] = "scan.png";
    char* arguments[] = {name, operand, nullptr};
    int count = 2;
    bowmeter::CBowmeterApp app(count, arguments);
    const QString picture = bowmeter::ReadCommandLine(app);
    Check(picture == QStringLiteral("scan.png"), "the command line gives the picture");

    QString message;
    RunWith(app, picture, message, [](bowmeter::CBowmeterDlg& dialog) {
        Check(bowmeter::TheWorkingImage().Width() == 70, "the picture is the working image, not 1.png");
        Check((dialog.Canvas().pixel(2, 3) & 0xFFFFFFU) == 0, "the window shows it 1:1");
        Check(dialog.windowTitle() == QStringLiteral("Bowmeter"), "the caption stays");
    });
    Check(message.isEmpty(), "no message for a picture that opens");

    RunWith(app, QStringLiteral("missing.png"), message, [](bowmeter::CBowmeterDlg& /*dialog*/) {
        Check(bowmeter::TheWorkingImage().Width() == 70, "a failed open keeps the working image");
    });
    Check(message == QStringLiteral("Cannot open missing.png in ") + QDir::currentPath() +
                         QStringLiteral(": no such file"),
          "a failed open says which file, in which folder, and why");
    qInfo("%s", failures == 0 ? "PASS: the picture named at start" : "the picture named at start failed");
    return failures == 0 ? 0 : 1;
}
