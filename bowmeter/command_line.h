#pragma once
// The window's own options, --help and --version, read as Qt programs read them (QCommandLineParser).
// Qt's own options (-platform, -display, -style, ...) are taken by the application object first.

#include <QCoreApplication>

namespace bowmeter {

// Before any window system is reached: when the whole command line is the program's own and asks for
// --help or --version, prints the answer and ends the program with 0, so both work without a display.
// Anything else (Qt's options among them) is left for ReadCommandLine.
void AnswerHelpOrVersionEarly(int argc, char** argv);

// With the application object made: --help and --version print and end the program with 0; an unknown
// option ends it with Qt's message and 1. The program takes no other arguments and ignores them.
void ReadCommandLine(const QCoreApplication& app);

}  // namespace bowmeter
