#include "platform/qt/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

namespace {
// One run of the helper program in the test's own runtime folder and session.
class THelper {
public:
    THelper(const QString& runtime, const QString& key,
            const QString& session = QStringLiteral("7")) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("XDG_SESSION_ID"), session);
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":77"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        FProcess.setProcessEnvironment(env);
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start(QStringLiteral(SINGLE_INSTANCE_HELPER), {key});
    }
    ~THelper() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.write("q\n");
            if (!FProcess.waitForFinished(5000))
                FProcess.kill();
            FProcess.waitForFinished(2000);
        }
    }
    // The next line of output, waiting up to ms.
    QByteArray Line(int ms = 15000) {
        QDeadlineTimer deadline(ms);
        while (!FProcess.canReadLine() && !deadline.hasExpired()) {
            if (!FProcess.waitForReadyRead(int(std::min<qint64>(100, deadline.remainingTime()))) &&
                FProcess.state() == QProcess::NotRunning && !FProcess.canReadLine())
                break;
        }
        return FProcess.canReadLine() ? FProcess.readLine().trimmed() : QByteArray();
    }
    bool Finish(int ms = 10000) { return FProcess.waitForFinished(ms); }
    void Quit() {
        FProcess.write("q\n");
        FProcess.waitForFinished(5000);
    }
    void Crash() {
        FProcess.kill(); // SIGKILL: nothing is cleaned up
        FProcess.waitForFinished(5000);
    }
    int ExitCode() const { return FProcess.exitCode(); }
    QProcess& Process() { return FProcess; }

private:
    QProcess FProcess;
};
} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FRuntime;
    QString FKey;

    QStringList Files() const {
        return QDir(FRuntime->path()).entryList(QDir::Files | QDir::System | QDir::Hidden);
    }

private slots:
    void init() {
        FRuntime = std::make_unique<QTemporaryDir>();
        QVERIFY(FRuntime->isValid());
        QFile::setPermissions(FRuntime->path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        FKey = QStringLiteral("t%1").arg(QCoreApplication::applicationPid());
        // This process is in the helpers' session, unless a test says otherwise.
        qputenv("XDG_RUNTIME_DIR", FRuntime->path().toLocal8Bit());
        qputenv("XDG_SESSION_ID", "7");
        qputenv("DISPLAY", ":77");
        qunsetenv("WAYLAND_DISPLAY");
    }

    void secondStartActivatesTheFirst() {
        THelper first(FRuntime->path(), FKey);
        QCOMPARE(first.Line(), QByteArray("first"));
        const QStringList before = Files();
        QCOMPARE(before.size(), 2); // the lock and the socket

        THelper second(FRuntime->path(), FKey);
        QCOMPARE(second.Line(), QByteArray("second delivered"));
        QVERIFY(second.Finish());
        QCOMPARE(second.ExitCode(), 0);
        QCOMPARE(first.Line(), QByteArray("activated"));
        QCOMPARE(Files(), before); // the second start left nothing behind

        THelper third(FRuntime->path(), FKey);
        QCOMPARE(third.Line(), QByteArray("second delivered"));
        QCOMPARE(first.Line(), QByteArray("activated"));
    }

    void socketAndLockAreTheUsersOnly() {
        THelper first(FRuntime->path(), FKey);
        QCOMPARE(first.Line(), QByteArray("first"));
        TSingleInstance probe(FKey);
        QVERIFY(probe.SocketPath().startsWith(FRuntime->path() + u'/'));
        struct stat st {};
        QCOMPARE(lstat(QFile::encodeName(probe.SocketPath()).constData(), &st), 0);
        QVERIFY(S_ISSOCK(st.st_mode));
        QCOMPARE(st.st_uid, geteuid());
        QCOMPARE(int(st.st_mode & 077), 0);
        QVERIFY(QFileInfo::exists(probe.LockPath()));
    }

    void simultaneousStartsHaveOneFirst() {
        constexpr int count = 6;
        std::vector<std::unique_ptr<THelper>> helpers;
        for (int i = 0; i < count; ++i)
            helpers.push_back(std::make_unique<THelper>(FRuntime->path(), FKey));
        int firsts = 0;
        int delivered = 0;
        THelper* first = nullptr;
        for (auto& h : helpers) {
            const QByteArray line = h->Line();
            if (line == "first") {
                ++firsts;
                first = h.get();
            } else if (line == "second delivered") {
                ++delivered;
            } else {
                QFAIL(
                    qPrintable(QStringLiteral("unexpected output: ") + QString::fromLatin1(line)));
            }
        }
        QCOMPARE(firsts, 1);
        QCOMPARE(delivered, count - 1);
        for (int i = 0; i < count - 1; ++i)
            QCOMPARE(first->Line(), QByteArray("activated"));
    }

    void crashedFirstIsTakenOver() {
        {
            THelper crashed(FRuntime->path(), FKey);
            QCOMPARE(crashed.Line(), QByteArray("first"));
            crashed.Crash();
        }
        QCOMPARE(Files().size(), 2); // the stale lock and socket are still there

        THelper next(FRuntime->path(), FKey);
        QCOMPARE(next.Line(), QByteArray("first"));
        THelper later(FRuntime->path(), FKey);
        QCOMPARE(later.Line(), QByteArray("second delivered"));
        QCOMPARE(next.Line(), QByteArray("activated"));
    }

    void cleanEndFreesTheSlot() {
        {
            THelper first(FRuntime->path(), FKey);
            QCOMPARE(first.Line(), QByteArray("first"));
            first.Quit();
            QCOMPARE(first.ExitCode(), 0);
        }
        QCOMPARE(Files(), QStringList());
        THelper again(FRuntime->path(), FKey);
        QCOMPARE(again.Line(), QByteArray("first"));
    }

    void otherSessionsAreIndependent() {
        THelper one(FRuntime->path(), FKey, QStringLiteral("1"));
        QCOMPARE(one.Line(), QByteArray("first"));
        THelper two(FRuntime->path(), FKey, QStringLiteral("2"));
        QCOMPARE(two.Line(), QByteArray("first"));
    }

    void sessionKeyFollowsTheSession() {
        qputenv("XDG_SESSION_ID", "3");
        qputenv("DISPLAY", ":5");
        qunsetenv("WAYLAND_DISPLAY");
        const QString base = TSingleInstance::SessionKey();
        qputenv("DISPLAY", ":5.0");
        QCOMPARE(TSingleInstance::SessionKey(), base); // the same display
        qputenv("DISPLAY", ":6");
        QVERIFY(TSingleInstance::SessionKey() != base);
        qputenv("DISPLAY", ":5");
        qputenv("XDG_SESSION_ID", "4");
        QVERIFY(TSingleInstance::SessionKey() != base);
        qputenv("XDG_SESSION_ID", "3");
        qputenv("WAYLAND_DISPLAY", "wayland-0");
        QVERIFY(TSingleInstance::SessionKey() != base);
        qunsetenv("WAYLAND_DISPLAY");
        QCOMPARE(TSingleInstance::SessionKey().size(), 16);
    }

    void foreignRuntimeFolderIsNotUsed() {
        // A runtime folder that others may enter is not trusted; a private one in the temp
        // folder takes its place.
        QTemporaryDir open;
        QFile::setPermissions(open.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadOther | QFile::WriteOther |
                                               QFile::ExeOther);
        QTemporaryDir temp;
        qputenv("XDG_RUNTIME_DIR", open.path().toLocal8Bit());
        qputenv("TMPDIR", temp.path().toLocal8Bit());
        TSingleInstance instance(FKey);
        qunsetenv("TMPDIR");
        QVERIFY(instance.SocketPath().startsWith(temp.path() + QStringLiteral("/vostrel-")));
        struct stat st {};
        QCOMPARE(lstat(QFile::encodeName(QFileInfo(instance.SocketPath()).path()).constData(), &st),
                 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
    }

    void inProcessClaim() {
        TSingleInstance first(FKey);
        QVERIFY(first.Claim());
        QVERIFY(first.IsFirst());
        QSignalSpy activations(&first, &TSingleInstance::ActivationRequested);
        // A later start from another process reaches this one through its event loop.
        THelper second(FRuntime->path(), FKey);
        QVERIFY(activations.wait(10000));
        QCOMPARE(second.Line(), QByteArray("second delivered"));
        QCOMPARE(activations.size(), 1);
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
