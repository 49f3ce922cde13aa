// The dev service's own files: a scratch folder only when no data folder is given, removed when
// the service is ended by a signal; and --help names every option of every module.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// What the service made in its temporary folder (TMPDIR).
QStringList Scratch(const QString& tmp) {
    // Hidden entries count too, so a leftover dot file is noticed.
    return QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace

// Each test, and each data row, starts a service process of its own, so no state passes from one
// to the next.
class TestDevServiceFolders : public QObject {
    Q_OBJECT
private slots:
    void scratchFolderOnlyWithoutDataFolder_data() {
        QTest::addColumn<bool>("withDataDir");
        QTest::addColumn<int>("signal");
        QTest::newRow("data folder, SIGTERM") << true << int(SIGTERM);
        QTest::newRow("own folder, SIGTERM") << false << int(SIGTERM);
        QTest::newRow("own folder, SIGINT") << false << int(SIGINT);
    }
    void scratchFolderOnlyWithoutDataFolder() {
        QFETCH(bool, withDataDir);
        QFETCH(int, signal);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        // A folder of its own, so that the port file and the data folder beside it do not show up
        // in Scratch.
        const QString tmp = work.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(tmp));
        const QString portFile = work.filePath(QStringLiteral("port"));
        QStringList args{QStringLiteral("--port"), QStringLiteral("0"),
                         QStringLiteral("--port-file"), portFile};
        if (withDataDir)
            args << QStringLiteral("--data-dir") << work.filePath(QStringLiteral("data"));

        QProcess service;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), tmp);
        service.setProcessEnvironment(env);
        service.start(QStringLiteral(DEV_SERVICE), args);
        QVERIFY(service.waitForStarted(10000));
        // A started process may not have made its files yet; a port file with something in it is
        // the sign to go on.
        QTRY_VERIFY_WITH_TIMEOUT(QFile(portFile).size() > 0, 15000);

        const QStringList running = Scratch(tmp);
        if (withDataDir) {
            // With a data folder given, the temporary folder must stay empty while the service
            // runs, not just after it.
            QCOMPARE(running, QStringList());
            QVERIFY(QFileInfo::exists(work.filePath(QStringLiteral("data/bin-notices.sqlite"))));
        } else {
            // Exactly one entry, with the database inside it: nothing may lie loose in the
            // temporary folder.
            QCOMPARE(running.size(), 1);
            QVERIFY2(running.first().startsWith(QStringLiteral("vostrel-devservice-")),
                     qPrintable(running.first()));
            QVERIFY(QFileInfo::exists(tmp + u'/' + running.first() +
                                      QStringLiteral("/bin-notices.sqlite")));
        }

        ::kill(pid_t(service.processId()), signal);
        QVERIFY(service.waitForFinished(10000));
        // A process killed by the signal's default action would count as CrashExit. A normal exit
        // with code 0 shows that the service caught the signal and ended by itself, which is what
        // gives it the chance to clean up.
        QCOMPARE(service.exitStatus(), QProcess::NormalExit);
        QCOMPARE(service.exitCode(), 0);
        QCOMPARE(Scratch(tmp), QStringList());
    }

    void helpNamesEveryOption() {
        QProcess service;
        service.start(QStringLiteral(DEV_SERVICE), {QStringLiteral("--help")});
        QVERIFY(service.waitForFinished(10000));
        QCOMPARE(service.exitCode(), 0);
        const QString help = QString::fromUtf8(service.readAllStandardOutput());
        // On failure the message is the missing option's name.
        for (const char* option : {"--port", "--data-dir", "--port-file", "--update-dir",
                                   "--apt-dir", "--bin-notice", "--bin-config", "--site-config"})
            QVERIFY2(help.contains(QLatin1String(option)), option);
    }
};

QTEST_GUILESS_MAIN(TestDevServiceFolders)
#include "tst_devservicefolders.moc"
