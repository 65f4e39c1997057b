#include "bowmeter/bowmeter_app.h"

#include <QTimer>

#include "bowmeter/app_icon.h"
#include "bowmeter/bowmeter_dlg.h"
#include "bowmeter/program_version.h"

namespace bowmeter {

CBowmeterApp::CBowmeterApp(int& argc, char** argv) : QApplication(argc, argv) {
    // The application name stays the executable's name. No display name is set: Qt would append it to
    // every window title, and the main window's title is the measurement result.
    setApplicationVersion(QString::fromUtf8(kProgramVersion));
    setDesktopFileName(QStringLiteral("org.bowmeter.Bowmeter"));
    setWindowIcon(AppIcon());
}

int CBowmeterApp::InitInstance(const QString& picture) {
    CBowmeterDlg dialog;
    if (!picture.isEmpty()) {
        // From the modal loop, once the window shows: a failure's message box then has a window to sit on.
        QTimer::singleShot(0, &dialog, [&dialog, picture] { dialog.OpenPicture(picture); });
    }
    dialog.exec();  // how the window was closed does not matter: closing it ends the program
    return 0;
}

}  // namespace bowmeter
