/*
 * Reads the window program's command line in two passes over the same set of options. The first
 * runs on a temporary QCoreApplication, which needs no display, and filters out Qt's own options,
 * so that help, version and mistakes can be answered there. The second runs on the real
 * application object and gives the picture's name. Both set the application's name and version
 * first, since the version text and the refusal message are made from them, and both end in the
 * same check for help, version and a second picture.
 */
#include "bowmeter/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "bowmeter/program_version.h"

namespace bowmeter {

namespace {

// The parser is declared first because members are initialized in that order, and the help and
// version options come from calls on it.
struct Options {
    QCommandLineParser parser;
    QCommandLineOption help;
    QCommandLineOption version;
    // Option names are case-sensitive, and Qt's version option knows only -v and --version. The
    // parser does not act on -V by itself, so Answer has to test for it.
    QCommandLineOption versionV{QStringLiteral("V"), QStringLiteral("Displays version information, as -v.")};

    Options() : help(parser.addHelpOption()), version(parser.addVersionOption()) {
        parser.setApplicationDescription(QStringLiteral(
            "Measures how strongly the dark arc in 1.png, in the current folder, bends.\n"
            "Load shows the picture, Grey turns it black and white, Process marks the arc\n"
            "and shows the bend in the window title, Save writes the marked picture as 2.png.\n"
            "The window's menu opens and saves pictures of any name and fits a large one\n"
            "to the window. bowmeter-cli does the same on the command line."));
        parser.addOption(versionV);
        parser.addPositionalArgument(QStringLiteral("picture"),
                                     QStringLiteral("The picture to open at start, as Load opens 1.png."),
                                     QStringLiteral("[picture]"));
    }
};

void SetNameAndVersion() {
    QCoreApplication::setApplicationName(QStringLiteral("bowmeter"));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(kProgramVersion));
}

// The reason, and where to read how the program is started.
[[noreturn]] void RefuseCommandLine(const QString& reason) {
    // Kept in a named variable because its pointer is used twice in the call below.
    const QByteArray name = QCoreApplication::applicationName().toLocal8Bit();
    (void)std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", name.constData(),
                       qPrintable(reason), name.constData());
    std::exit(1);
}

// Refuses a second picture; ends the program on --help, --version or -V.
void Answer(Options& options) {
    // parse() only records what was given, so after the early pass this is where --help and
    // --version take effect; process() has already answered them itself. showHelp and showVersion
    // end the program.
    if (options.parser.isSet(options.help)) {
        options.parser.showHelp(0);
    }
    if (options.parser.isSet(options.version) || options.parser.isSet(options.versionV)) {
        options.parser.showVersion();
    }
    // Counted after help and version, so "--help a.png b.png" still prints the help.
    const QStringList pictures = options.parser.positionalArguments();
    if (pictures.size() > 1) {
        RefuseCommandLine(
            QStringLiteral("Too many pictures: '%1'. One is opened at a time.").arg(pictures.at(1)));
    }
}

// Qt's own options, taken by the application object: those that take a value, and those that do not.
constexpr std::array kQtOptionsWithValue{"platform",
                                         "platformpluginpath",
                                         "platformtheme",
                                         "plugin",
                                         "qwindowgeometry",
                                         "qwindowicon",
                                         "qwindowtitle",
                                         "session",
                                         "display",
                                         "geometry",
                                         "title",
                                         "icon",
                                         "name",
                                         "visual",
                                         "style",
                                         "stylesheet",
                                         "qmljsdebugger"};
constexpr std::array kQtFlags{"reverse", "testability", "widgetcount", "nograb", "dograb", "sync"};

// The arguments without Qt's own options, which Qt takes with one dash or two, "-style=fusion" too.
QStringList WithoutQtOptions(const QStringList& arguments) {
    // "bowmeter -platform offscreen a.png" leaves "bowmeter a.png": the option and the argument
    // after it both go.
    QStringList left;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // Argument 0 is the program's name, which parse() expects and skips. A bare "--" stays, as
        // it tells the parser where the options end.
        if (i == 0 || !argument.startsWith(QLatin1Char('-')) || argument == QStringLiteral("--")) {
            left << argument;
            continue;
        }
        // Both "-style=fusion" and "--style=fusion" give "style": the dashes go first, then
        // everything from the first "=".
        const QString name =
            argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1).section(QLatin1Char('='), 0, 0);
        const bool inlineValue = argument.contains(QLatin1Char('='));
        const auto is = [&name](const char* option) { return name == QLatin1String(option); };
        // With "=" the value is in the same argument, so nothing more is skipped. Where the option
        // comes last without a value, the index passes the end and the loop stops.
        if (std::any_of(kQtOptionsWithValue.begin(), kQtOptionsWithValue.end(), is)) {
            i += inlineValue ? 0 : 1;  // its value goes with it
        } else if (!std::any_of(kQtFlags.begin(), kQtFlags.end(), is)) {
            left << argument;
        }
    }
    return left;
}

}  // namespace

void AnswerHelpOrVersionEarly(int argc, char** argv) {
    SetNameAndVersion();
    // QCoreApplication keeps a reference to the count, so it gets a local one, declared first to
    // outlive it.
    int count = argc;
    const QCoreApplication core(count, argv);
    const QStringList arguments = WithoutQtOptions(QCoreApplication::arguments());
    if (arguments.contains(QStringLiteral("--help-all"))) {
        return;  // lists Qt's options, which need the application object
    }
    Options options;
    // Unlike process(), parse() returns on an error, which lets the message go out in this
    // program's own form.
    if (!options.parser.parse(arguments)) {
        RefuseCommandLine(options.parser.errorText());
    }
    Answer(options);
}

QString ReadCommandLine(const QCoreApplication& app) {
    SetNameAndVersion();
    Options options;
    // Reads the arguments the application object has left after taking its own, so no filtering is
    // needed here. An error ends the program inside this call.
    options.parser.process(app);
    Answer(options);
    const QStringList pictures = options.parser.positionalArguments();
    // Answer has let at most one picture through, so the first is the only one.
    return pictures.isEmpty() ? QString() : pictures.first();
}

}  // namespace bowmeter
