#include "bowmeter/bowmeter_app.h"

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

int CBowmeterApp::InitInstance() {
    CBowmeterDlg dialog;
    dialog.exec();  // how the window was closed does not matter: closing it ends the program
    return 0;
}

}  // namespace bowmeter
