// The command line, read before any display is needed: the restart argument of an update starts
// the program, --help and --version print and end with 0, anything else is named with the usage
// on standard error and ends with 2. The built program is run without a display and without a
// session bus, as a learner's terminal may be.
#include "VostrelConfig.h"
#include "app/CommandLine.h"
#include "app/ForgetCommand.h"

#include <QProcess>
#include <QTest>

// The first pair of slots checks the parser as a function; the second runs the built program and
// checks its exit status and both output streams. A wrong message can thus be traced to the parser
// or to the code that prints it.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void parses_data();
    void parses();
    void programAnswersWithoutADisplay_data();
    void programAnswersWithoutADisplay();
};

void TestCommandLine::parses_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("named");
    using K = TCommandKind;
    // The third column is the part of the error text that must appear, quotes included; empty
    // means there must be no error at all.
    QTest::newRow("none") << QStringList{} << int(K::ckRun) << QString();
    QTest::newRow("restart after an update")
        << QStringList{QStringLiteral("/silent")} << int(K::ckRun) << QString();
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << int(K::ckHelp) << QString();
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << int(K::ckHelp) << QString();
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << int(K::ckVersion)
                               << QString();
    QTest::newRow("-v") << QStringList{QStringLiteral("-v")} << int(K::ckVersion) << QString();
    QTest::newRow("--forget") << QStringList{QStringLiteral("--forget")} << int(K::ckForget)
                              << QString();
    QTest::newRow("unknown switch") << QStringList{QStringLiteral("--fullscreen")}
                                    << int(K::ckError) << QStringLiteral("'--fullscreen'");
    // Only the first argument that does not belong is named, so 'xcb' plays no part. Qt's own
    // switches are not accepted on this command line.
    QTest::newRow("Qt's own switch")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("xcb")} << int(K::ckError)
        << QStringLiteral("'-platform'");
    QTest::newRow("stray word") << QStringList{QStringLiteral("hello")} << int(K::ckError)
                                << QStringLiteral("'hello'");
    // --forget is valid by itself, so the error has to name what follows it and not the switch.
    QTest::newRow("--forget x") << QStringList{QStringLiteral("--forget"), QStringLiteral("x")}
                                << int(K::ckError) << QStringLiteral("'x'");
    // The short form counts as a second argument even though it means the same as the first.
    QTest::newRow("--help twice") << QStringList{QStringLiteral("--help"), QStringLiteral("-h")}
                                  << int(K::ckError) << QStringLiteral("'-h'");
    // The restart argument is accepted only alone; repeated, it is an error like any other extra
    // word.
    QTest::newRow("/silent and more")
        << QStringList{QStringLiteral("/silent"), QStringLiteral("/silent")} << int(K::ckError)
        << QStringLiteral("'/silent'");
    // An empty argument differs from no argument: it is an error and is shown as a pair of quotes.
    QTest::newRow("empty argument")
        << QStringList{QString()} << int(K::ckError) << QStringLiteral("''");
}

void TestCommandLine::parses() {
    QFETCH(QStringList, arguments);
    QFETCH(int, kind);
    QFETCH(QString, named);
    const TCommandLine command = ParseCommandLine(arguments);
    QCOMPARE(int(command.Kind), kind);
    // Only the quoted argument is looked for, so the wording around it may change without breaking
    // this test.
    if (!named.isEmpty())
        QVERIFY2(command.Error.contains(named), qPrintable(command.Error));
    else
        QVERIFY(command.Error.isEmpty());
}

void TestCommandLine::programAnswersWithoutADisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    // The out and err columns hold the beginning of the expected text, so the rest of the usage
    // can grow freely. An empty column means that the stream must stay empty.
    const QString usage = QStringLiteral("Usage: vostrel [OPTION]");
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0 << usage << QString();
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << 0 << usage << QString();
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0
                               << QStringLiteral("Vostrel " VOSTREL_VERSION_TEXT "\n") << QString();
    QTest::newRow("-v") << QStringList{QStringLiteral("-v")} << 0
                        << QStringLiteral("Vostrel " VOSTREL_VERSION_TEXT "\n") << QString();
    QTest::newRow("unknown switch")
        << QStringList{QStringLiteral("--bogus")} << 2 << QString()
        << QStringLiteral("vostrel: unknown option '--bogus'\n") + usage;
    QTest::newRow("stray word") << QStringList{QStringLiteral("bogus")} << 2 << QString()
                                << QStringLiteral("vostrel: unexpected argument 'bogus'\n") + usage;
    QTest::newRow("--forget x")
        << QStringList{QStringLiteral("--forget"), QStringLiteral("x")} << 2 << QString()
        << QStringLiteral("vostrel: unexpected argument 'x' after --forget\n") + usage;
    // No session bus: no credential store can answer, and the command says so with its status.
    QTest::newRow("--forget without a store")
        << QStringList{QStringLiteral("--forget")} << ForgetNoStore << QString()
        << QStringLiteral("vostrel: no credential store answered");
}

void TestCommandLine::programAnswersWithoutADisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A platform chosen for the test run would hide that the program needs a display, so it is
    // removed along with the displays. The runtime folder goes too, since the sockets of a Wayland
    // session or a session bus can be found through it.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                             "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        env.remove(QLatin1String(name));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VOSTREL_PROGRAM), arguments);
    // False also when the program could not be started, so a wrong path fails here and not in the
    // output checks.
    QVERIFY(program.waitForFinished(30000));
    // After a crash the exit code means nothing, so the way the program ended is checked before
    // its value.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    const QString stdOut = QString::fromUtf8(program.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(program.readAllStandardError());
    QCOMPARE(program.exitCode(), status);
    if (out.isEmpty())
        QCOMPARE(stdOut, QString());
    else
        QVERIFY2(stdOut.startsWith(out), qPrintable(stdOut));
    if (err.isEmpty())
        QCOMPARE(stdErr, QString());
    else
        QVERIFY2(stdErr.startsWith(err), qPrintable(stdErr));
    // The usage names every switch the program has.
    if (stdOut.startsWith(QLatin1String("Usage")) || status == 2)
        for (const char* option : {"--help", "--version", "--forget", "-h,", "-v,"})
            QVERIFY2((stdOut + stdErr).contains(QLatin1String(option)), option);
}

// The test itself runs without a GUI application object, so it needs no display either.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
