// scripts/demo on a learner's desktop: it builds, starts the dev service and the client, and
// keeps every file of the client's in a scratch home under the build folder. Run with a home of
// its own that must stay empty, and ended as a desktop session would end the client.
#include "tests/e2e/E2eSteps.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QTest>

#include <csignal>

using namespace e2e;

namespace {

// The process running `exe`, 0 if none.
qint64 ProcessOf(const QString& exe) {
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 id = pid.toLongLong(&number);
        if (number &&
            QFile::symLinkTarget(QStringLiteral("/proc/") + pid + QStringLiteral("/exe")) == exe)
            return id;
    }
    return 0;
}

} // namespace

class TestE2eDemo : public QObject {
    Q_OBJECT
private slots:
    void demoKeepsItsFilesInItsScratchHome();
};

void TestE2eDemo::demoKeepsItsFilesInItsScratchHome() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    const QString build = QStringLiteral(VOSTREL_BUILD_DIR);
    const QString demoHome = build + QStringLiteral("/home");
    const QString run = build + QStringLiteral("/run");
    QDir(demoHome).removeRecursively();
    QDir(run).removeRecursively();
    QTemporaryDir realHome;
    QVERIFY(realHome.isValid());

    QProcessEnvironment env = desktop.AppEnvironment();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("HOME"), realHome.path());
    QProcess demo;
    demo.setProcessEnvironment(env);
    demo.setProcessChannelMode(QProcess::MergedChannels);
    demo.start(QStringLiteral(VOSTREL_SOURCE_DIR "/scripts/demo"),
               {QStringLiteral("--build-dir"), build});
    QVERIFY(demo.waitForStarted(10000));
    QByteArray output;
    QObject::connect(&demo, &QProcess::readyRead, [&] { output += demo.readAll(); });
    const qulonglong dialog = desktop.WaitWindow(LoginDialogName, 180000);
    QVERIFY2(dialog, output.constData());
    // The browser starts behind the dialog and makes its profile.
    QTest::qWait(8000);
    desktop.Screenshot(QStringLiteral("demo-login-dialog"), dialog);

    // The session ends the client; the demo then ends too, and its service with it.
    const qint64 client = ProcessOf(run + QStringLiteral("/vostrel"));
    QVERIFY(client != 0);
    ::kill(pid_t(client), SIGTERM);
    QVERIFY2(demo.waitForFinished(60000), output.constData());
    output += demo.readAll();
    QVERIFY2(output.contains(demoHome.toUtf8()), output.constData());
    QCOMPARE(demo.exitCode(), 0);

    // Nothing reached the home the demo ran in; the client's files are in the demo's home.
    QCOMPARE(FilesUnder(realHome.path()), QStringList());
    const QStringList demoFiles = FilesUnder(demoHome);
    qInfo().noquote() << "the demo's home:" << demoFiles.join(u' ');
    QVERIFY2(demoFiles.contains(QStringLiteral(".config/autostart/vostrel.desktop")),
             qPrintable(demoFiles.join(u' ')));
    QVERIFY2(ReadAll(demoHome + QStringLiteral("/.config/autostart/vostrel.desktop"))
                 .contains(run.toUtf8() + "/vostrel"),
             "the demo's autostart entry names another program");
    QVERIFY(QFileInfo::exists(run + QStringLiteral("/config.ini")));
    // The service's folder went with it.
    QVERIFY(!QFileInfo::exists(build + QStringLiteral("/service")));
}

QTEST_GUILESS_MAIN(TestE2eDemo)
#include "tst_e2e_demo.moc"
