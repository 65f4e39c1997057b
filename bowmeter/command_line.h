#pragma once
// The window's own options, --help and --version (-V too, as bowmeter-cli has it), and one operand, the
// picture to open, read as Qt programs read them (QCommandLineParser). Qt's own options (-platform,
// -display, -style, ...) are taken by the application object first.

#include <QCoreApplication>
#include <QString>

namespace bowmeter {

// Before any window system is reached: the command line without Qt's own options is read, so --help and
// --version print and end the program with 0, and an unknown option or a second picture ends it with a
// message and 1, all without a display. --help-all, which lists Qt's options, and everything that needs
// the window are left for ReadCommandLine.
void AnswerHelpOrVersionEarly(int argc, char** argv);

// With the application object made: --help and --version print and end the program with 0; an unknown
// option or more than one picture ends it with a message and 1. Gives the picture to open at start, or an
// empty string.
QString ReadCommandLine(const QCoreApplication& app);

}  // namespace bowmeter
