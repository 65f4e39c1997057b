#include "bowmeter/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include "bowmeter/program_version.h"

namespace bowmeter {

namespace {

struct Options {
    QCommandLineParser parser;
    QCommandLineOption help;
    QCommandLineOption version;

    Options() : help(parser.addHelpOption()), version(parser.addVersionOption()) {
        parser.setApplicationDescription(QStringLiteral(
            "Measures how strongly the dark arc in 1.png, in the current folder, bends.\n"
            "Load shows the picture, Grey turns it black and white, Process marks the arc\n"
            "and shows the bend in the window title, Save writes the marked picture as 2.png.\n"
            "bowmeter-cli does the same on the command line."));
    }
};

void SetNameAndVersion() {
    QCoreApplication::setApplicationName(QStringLiteral("bowmeter"));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(kProgramVersion));
}

}  // namespace

void AnswerHelpOrVersionEarly(int argc, char** argv) {
    SetNameAndVersion();
    int count = argc;
    const QCoreApplication core(count, argv);
    Options options;
    // parse() fails on any option that is not the program's own, Qt's included: those need the
    // application object that reaches the window system, so the answer waits for ReadCommandLine.
    if (!options.parser.parse(QCoreApplication::arguments())) {
        return;
    }
    if (options.parser.isSet(options.help)) {
        options.parser.showHelp(0);
    }
    if (options.parser.isSet(options.version)) {
        options.parser.showVersion();
    }
}

void ReadCommandLine(const QCoreApplication& app) {
    SetNameAndVersion();
    Options options;
    options.parser.process(app);
}

}  // namespace bowmeter
