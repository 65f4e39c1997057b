// The program's start-up and shutdown as the program runs them: CBowmeterApp opens the main window without
// reading 1.png, and closing the window ends InitInstance with exit code 0.

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "bowmeter/bowmeter_app.h"
#include "bowmeter/bowmeter_dlg.h"
#include "core/global_working_image.h"
#include "imagefiles/image_files.h"

namespace {

int failures = 0;

void Check(bool condition, const char* what) {
    if (!condition) {
        qWarning("FAIL: %s", what);
        ++failures;
    }
}

// A picture in the working folder that start-up must leave alone.
bool WriteInputPicture() {
    bowmeter::WorkingImage image;
    return image.Create(8, 8, 24) && bowmeter::SaveImageFile(image, bowmeter::kInputFileName).Ok();
}

// How the window is closed, each ending the program the same way.
enum class CloseBy { kEscape, kWindowCloseButton };

int RunOnce(bowmeter::CBowmeterApp& app, CloseBy how) {
    bowmeter::CBowmeterDlg* seen = nullptr;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        auto* dialog = qobject_cast<bowmeter::CBowmeterDlg*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isActiveWindow() || dialog->focusWidget() == nullptr) {
            return;
        }
        poll.stop();
        seen = dialog;
        Check(bowmeter::TheWorkingImage().IsNull(), "start-up does not read 1.png");
        Check(dialog->windowTitle() == QStringLiteral("Bowmeter"), "the caption starts as \"Bowmeter\"");
        if (how == CloseBy::kEscape) {
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
        } else {
            dialog->windowHandle()->close();  // what the window system's close button asks for
        }
    });
    poll.start(10);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { qFatal("FAIL: the main window did not close"); });
    watchdog.start(10000);
    const int code = app.InitInstance();
    Check(seen != nullptr, "InitInstance shows the main window modally");
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const QTemporaryDir folder;
    if (!folder.isValid() || !QDir::setCurrent(folder.path()) || !WriteInputPicture()) {
        qWarning("FAIL: cannot prepare the working folder");
        return 1;
    }
    bowmeter::CBowmeterApp app(argc, argv);
    Check(RunOnce(app, CloseBy::kEscape) == 0, "Esc ends the program with exit code 0");
    Check(RunOnce(app, CloseBy::kWindowCloseButton) == 0,
          "the close button ends the program with exit code 0");
    Check(!QFileInfo::exists(QString::fromUtf8(bowmeter::kOutputFileName)), "closing saves nothing");
    qInfo("%s", failures == 0 ? "PASS: start-up and shutdown" : "start-up and shutdown failed");
    return failures == 0 ? 0 : 1;
}
