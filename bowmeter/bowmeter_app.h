#pragma once
// The application object: prepares Qt, runs the main window modally, and ends the program when that
// window closes.

#include <QApplication>

namespace bowmeter {

class CBowmeterApp : public QApplication {
    Q_OBJECT

  public:
    // Qt takes its own options (-platform, -display, ...) from the command line; ReadCommandLine the rest.
    CBowmeterApp(int& argc, char** argv);

    // Runs the main window until it closes, with `picture` opened once it shows (none when empty); returns
    // the process's exit code.
    int InitInstance(const QString& picture = {});
};

}  // namespace bowmeter
