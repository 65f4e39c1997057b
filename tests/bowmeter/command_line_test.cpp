// The window program's command line, run as a user runs it: --help and --version answer and exit with or
// without a display, an unknown option is refused, and without a display the program says so in one line.

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include "bowmeter/window_system_start.h"
#include "tests/bowmeter/qt_test_main.h"

namespace {

// The line after every refusal of the command line.
QString TryHelp() { return QStringLiteral("Try 'bowmeter --help' for more information.\n"); }

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the built program with `args`; `display` false takes away every way to a window system.
Run RunWindowProgram(const QStringList& args, bool display) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    if (display) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(BOWMETER_WINDOW_PATH), args);
    process.closeWriteChannel();
    Run run;
    if (process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    } else {
        process.kill();
        process.waitForFinished();
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Qt's own notes on the environment (a missing XDG_RUNTIME_DIR) are not the program's output.
QString WithoutQtNotes(const QString& text) {
    return QString(text).remove(
        QRegularExpression(QStringLiteral("^QStandardPaths: [^\n]*\n"), QRegularExpression::MultilineOption));
}

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

  private slots:
    static void HelpAndVersionPrintAndExit_data() {
        QTest::addColumn<bool>("display");
        QTest::newRow("without a display") << false;
        QTest::newRow("offscreen") << true;
    }
    static void HelpAndVersionPrintAndExit() {
        QFETCH(bool, display);
        for (const char* option : {"--help", "-h"}) {
            const Run help = RunWindowProgram({QString::fromLatin1(option)}, display);
            QCOMPARE(help.exitCode, 0);
            QVERIFY2(help.out.startsWith(QStringLiteral("Usage: ")), qPrintable(help.out));
            QVERIFY(help.out.contains(QStringLiteral("-v, --version")));
            QCOMPARE(WithoutQtNotes(help.err), QString());
        }
        for (const char* option : {"--version", "-v"}) {
            const Run version = RunWindowProgram({QString::fromLatin1(option)}, display);
            QCOMPARE(version.exitCode, 0);
            QCOMPARE(version.out, QStringLiteral("bowmeter " BOWMETER_VERSION "\n"));
        }
    }

    // Qt's own options are taken before the program's.
    static void QtOptionsComeFirst() {
        const Run run = RunWindowProgram(
            {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--version")}, false);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("bowmeter " BOWMETER_VERSION "\n"));
    }

    static void UnknownOptionIsRefused() {
        const Run run = RunWindowProgram({QStringLiteral("--frobnicate")}, true);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        QCOMPARE(WithoutQtNotes(run.err),
                 QStringLiteral("bowmeter: Unknown option 'frobnicate'.\n") + TryHelp());
    }

    // -V answers as --version does, in both programs; a bad option and a second picture are refused before
    // the display is looked for, so they are named even without one.
    static void VersionAndRefusalsNeedNoDisplay_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QString version = QStringLiteral("bowmeter " BOWMETER_VERSION "\n");
        QTest::newRow("-V") << QStringList{QStringLiteral("-V")} << 0 << version << QString();
        QTest::newRow("-V after a Qt option")
            << QStringList{QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("-V")} << 0
            << version << QString();
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("--frobnicate")} << 1 << QString()
            << QStringLiteral("bowmeter: Unknown option 'frobnicate'.\n") + TryHelp();
        QTest::newRow("two pictures")
            << QStringList{QStringLiteral("a.png"), QStringLiteral("b.png")} << 1 << QString()
            << QStringLiteral("bowmeter: Too many pictures: 'b.png'. One is opened at a time.\n") + TryHelp();
    }
    static void VersionAndRefusalsNeedNoDisplay() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Run run = RunWindowProgram(args, false);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.out, out);
        QCOMPARE(WithoutQtNotes(run.err), err);
    }

    // The desktop entry hands the program the file a file manager opens, for the formats it reads.
    static void DesktopEntryOpensPictures() {
        QFile entry(QStringLiteral(BOWMETER_DESKTOP_ENTRY));
        QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(entry.readAll());
        QVERIFY(text.contains(QStringLiteral("\nExec=bowmeter %f\n")));
        for (const char* type :
             {"image/png", "image/jpeg", "image/tiff", "image/bmp", "image/gif", "image/webp"}) {
            QVERIFY2(
                QRegularExpression(QStringLiteral("\nMimeType=([^\n]*;)?%1;").arg(QString::fromLatin1(type)))
                    .match(text)
                    .hasMatch(),
                type);
        }
    }

    // Without a display: one line of its own instead of Qt's advice to reinstall, and exit status 1.
    static void NoDisplayIsSaidInOneLine() {
        const Run run = RunWindowProgram({}, false);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        QCOMPARE(run.err, QString::fromUtf8(bowmeter::kNoDisplayMessage));
    }

    // Desktops match a window to its launcher by the X11 class, which Qt takes from the application name
    // that --version prints first.
    static void DesktopEntryNamesTheWindowClass() {
        QFile entry(QStringLiteral(BOWMETER_DESKTOP_ENTRY));
        QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^StartupWMClass=(.*)$"), QRegularExpression::MultilineOption)
                .match(QString::fromUtf8(entry.readAll()));
        QVERIFY(match.hasMatch());
        const Run version = RunWindowProgram({QStringLiteral("--version")}, false);
        QCOMPARE(match.captured(1), version.out.section(QLatin1Char(' '), 0, 0));
    }
};

BOWMETER_QTEST_MAIN(CommandLineTest)
#include "command_line_test.moc"
