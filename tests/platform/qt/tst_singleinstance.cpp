/*
 * Runs a guard that lets one instance of a program per session be the first and makes later starts
 * hand over to it. Some tests start a helper program as separate processes and read its output
 * line by line: "first", "second delivered" or "activated" with an optional token. Others create
 * the guard in the test process, to look at its paths or to talk to its socket directly. Both
 * sides find each other through the environment, so the runtime folder, session and display set
 * here must match those given to the helpers. Each test begins with a fresh runtime folder, and
 * what a helper prints is also the signal that it has got that far.
 */
#include "platform/qt/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

namespace {
// One run of the helper program in the test's own runtime folder and session.
class THelper {
public:
    // The default session is the one init() sets for this process, so that a guard created here
    // works out the same paths as the helpers.
    THelper(const QString& runtime, const QString& key,
            const QString& session = QStringLiteral("7"))
        : THelper(Environment(runtime, session), key) {}
    // Returns before the helper has done anything; a test waits for it by reading its first
    // Line(). Errors go to the test's own error output, which leaves only standard output for
    // Line() to read.
    THelper(const QProcessEnvironment& env, const QString& key) {
        FProcess.setProcessEnvironment(env);
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start(QStringLiteral(SINGLE_INSTANCE_HELPER), {key});
    }
    // This process's environment in the test's session, with the runtime folder given (none
    // when empty).
    static QProcessEnvironment Environment(const QString& runtime,
                                           const QString& session = QStringLiteral("7")) {
        // Starts from the environment as it is now, including what init() or a test has changed
        // with qputenv.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (runtime.isEmpty())
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        else
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("XDG_SESSION_ID"), session);
        // Display and session both enter the session key, so these values have to equal the ones
        // in init(). A Wayland display taken over from the desktop would change the key too.
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":77"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // A token inherited from the desktop would otherwise turn up behind "activated" and break
        // the comparisons.
        env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        return env;
    }
    // Asks a helper that still runs to end, and kills it after 5 s without success. One that has
    // already ended through Quit(), Crash() or by itself is left alone.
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
        // Waits in slices of at most 100 ms until a whole line is there, the time is up or the
        // helper has ended. The last look at canReadLine() keeps a line that arrived together with
        // the helper's end.
        QDeadlineTimer deadline(ms);
        while (!FProcess.canReadLine() && !deadline.hasExpired()) {
            if (!FProcess.waitForReadyRead(int(std::min<qint64>(100, deadline.remainingTime()))) &&
                FProcess.state() == QProcess::NotRunning && !FProcess.canReadLine())
                break;
        }
        // An empty result means that no complete line came; text without its line feed is not
        // returned. Trimming removes the line feed, so callers compare with the bare words.
        return FProcess.canReadLine() ? FProcess.readLine().trimmed() : QByteArray();
    }
    // Sends nothing, unlike Quit(): it is for a helper that ends by itself, as a later start does
    // after delivering.
    bool Finish(int ms = 10000) { return FProcess.waitForFinished(ms); }
    void Quit() {
        FProcess.write("q\n");
        FProcess.waitForFinished(5000);
    }
    void Crash() {
        FProcess.kill(); // SIGKILL: nothing is cleaned up
        // Waits until the process is really gone, so that the next start meets a dead first and
        // not a dying one.
        FProcess.waitForFinished(5000);
    }
    // Has a meaning only once the helper has ended, after Finish() or Quit().
    int ExitCode() const { return FProcess.exitCode(); }
    QProcess& Process() { return FProcess; }

private:
    QProcess FProcess;
};
} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FRuntime;
    // Holds the process id, so that two runs of this test at the same time use different keys.
    QString FKey;

    // Sockets are listed only with QDir::System. The names come sorted, so two lists can be
    // compared directly.
    QStringList Files() const {
        return QDir(FRuntime->path()).entryList(QDir::Files | QDir::System | QDir::Hidden);
    }

    // Read when the test object is created, before a test points HOME at a folder of its own;
    // init() puts it back from here.
    QByteArray FHome = qgetenv("HOME");

private slots:
    // Qt calls this before every test function and again before each of its data rows, so changes
    // to the environment in one row don't reach the next.
    void init() {
        qputenv("HOME", FHome);
        // Has to come before the new temporary folder: foreignFoldersAreNeverUsed() leaves TMPDIR
        // naming a folder that is deleted by now, and QTemporaryDir would try to create its own
        // inside it.
        qunsetenv("TMPDIR");
        // Replacing the old object also deletes the previous test's folder with whatever was left
        // in it.
        FRuntime = std::make_unique<QTemporaryDir>();
        QVERIFY(FRuntime->isValid());
        // Mode 0700: the guard passes over a runtime folder that is open to the group or to
        // others.
        QFile::setPermissions(FRuntime->path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        FKey = QStringLiteral("t%1").arg(QCoreApplication::applicationPid());
        // This process is in the helpers' session, unless a test says otherwise.
        qputenv("XDG_RUNTIME_DIR", FRuntime->path().toLocal8Bit());
        // The same session and display as the defaults in THelper::Environment(); change them
        // together.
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

        // A third start shows that the first goes on listening after it has served one activation.
        THelper third(FRuntime->path(), FKey);
        QCOMPARE(third.Line(), QByteArray("second delivered"));
        QCOMPARE(first.Line(), QByteArray("activated"));
    }

    // The later start's activation token reaches the first, so the compositor may hand it the
    // focus; a token that is no token is not passed on.
    void activationTokenIsHandedOver_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("token") << QStringLiteral("weston/1234_TIME5678")
                               << QByteArray("activated weston/1234_TIME5678");
        // A null string leaves the variable unset, as the test below checks isNull() before
        // inserting it.
        QTest::newRow("empty") << QString() << QByteArray("activated");
        QTest::newRow("with a space") << QStringLiteral("a b") << QByteArray("activated");
        // 300 characters are over the limit of 255. The later start still delivers, only without
        // the token.
        QTest::newRow("too long") << QString(300, u'x') << QByteArray("activated");
    }
    void activationTokenIsHandedOver() {
        QFETCH(QString, token);
        QFETCH(QByteArray, line);
        THelper first(FRuntime->path(), FKey);
        QCOMPARE(first.Line(), QByteArray("first"));
        QProcessEnvironment env = THelper::Environment(FRuntime->path());
        if (!token.isNull())
            env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), token);
        THelper second(env, FKey);
        QCOMPARE(second.Line(), QByteArray("second delivered"));
        QCOMPARE(first.Line(), line);
    }

    // The first instance itself judges what reaches its socket: only "vst", alone or with one
    // well-formed token, is an activation; any other line is refused without an answer.
    void firstRefusesMalformedActivations_data() {
        QTest::addColumn<QByteArray>("line"); // sent with its line feed
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("token");
        QTest::newRow("bare") << QByteArray("vst") << true << QString();
        QTest::newRow("token") << QByteArray("vst weston/12_TIME3") << true
                               << QStringLiteral("weston/12_TIME3");
        // The limit applies to the token alone: 255 characters after "vst " pass, and 256 in the
        // next row are refused.
        QTest::newRow("longest token")
            << "vst " + QByteArray(255, 'x') << true << QString(255, u'x');
        QTest::newRow("token one too long") << "vst " + QByteArray(256, 'x') << false << QString();
        QTest::newRow("empty line") << QByteArray() << false << QString();
        QTest::newRow("empty token") << QByteArray("vst ") << false << QString();
        QTest::newRow("two blanks") << QByteArray("vst  t") << false << QString();
        QTest::newRow("blank inside") << QByteArray("vst a b") << false << QString();
        QTest::newRow("trailing blank") << QByteArray("vst t ") << false << QString();
        QTest::newRow("tab") << QByteArray("vst a\tb") << false << QString();
        // Only the line feed ends the line. A carriage return before it counts as part of the
        // token and makes it malformed.
        QTest::newRow("carriage return") << QByteArray("vst t\r") << false << QString();
        QTest::newRow("bare with carriage return") << QByteArray("vst\r") << false << QString();
        QTest::newRow("delete byte") << QByteArray("vst t\x7f") << false << QString();
        // The length 7 is needed: without it the array would end at the zero byte, and the row
        // would send "vst t", which is accepted.
        QTest::newRow("nul byte") << QByteArray("vst t\0u", 7) << false << QString();
        QTest::newRow("non-ASCII") << QByteArray("vst t\xc3\xa9") << false << QString();
        QTest::newRow("another word") << QByteArray("show") << false << QString();
        QTest::newRow("word with the prefix") << QByteArray("vstx") << false << QString();
        QTest::newRow("leading blank") << QByteArray(" vst") << false << QString();
        QTest::newRow("upper case") << QByteArray("VST") << false << QString();
    }
    // Writes raw bytes to the socket, so the checks that a later start makes before sending play
    // no part here.
    void firstRefusesMalformedActivations() {
        QFETCH(QByteArray, line);
        QFETCH(bool, accepted);
        QFETCH(QString, token);
        TSingleInstance first(FKey);
        QVERIFY(first.Claim());
        QSignalSpy activations(&first, &TSingleInstance::ActivationRequested);
        QLocalSocket peer;
        peer.connectToServer(first.SocketPath());
        QVERIFY(peer.waitForConnected(5000));
        peer.write(line + '\n');
        QVERIFY(peer.waitForBytesWritten(5000));
        // The first answers "ok" and ends the connection, or drops it at once: either way the
        // peer sees the end long before the first's 3 s for a silent peer.
        QByteArray answer;
        QElapsedTimer clock;
        clock.start();
        // The guard lives in this same thread and can answer only while events are processed,
        // which the retry macro does between its attempts. Each attempt collects what has arrived
        // and then looks whether the connection has ended.
        QTRY_VERIFY_WITH_TIMEOUT(
            (answer += peer.readAll(), peer.state() == QLocalSocket::UnconnectedState), 10000);
        answer += peer.readAll();
        // Staying under 2.5 s tells an immediate refusal from the 3 s after which a silent peer is
        // dropped.
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(answer, accepted ? QByteArray("ok\n") : QByteArray());
        QCOMPARE(activations.size(), accepted ? 1 : 0);
        // For the bare "vst" the signal still comes, with an empty token.
        if (accepted)
            QCOMPARE(activations.first().first().toString(), token);
    }

    void socketAndLockAreTheUsersOnly() {
        THelper first(FRuntime->path(), FKey);
        QCOMPARE(first.Line(), QByteArray("first"));
        // Never claims anything: with the same key, folder, session and display it only names the
        // paths that the helper uses.
        TSingleInstance probe(FKey);
        QVERIFY(probe.SocketPath().startsWith(FRuntime->path() + u'/'));
        struct stat st {};
        // lstat doesn't follow links, so a link in the socket's place would fail the check for a
        // socket.
        QCOMPARE(lstat(QFile::encodeName(probe.SocketPath()).constData(), &st), 0);
        QVERIFY(S_ISSOCK(st.st_mode));
        QCOMPARE(st.st_uid, geteuid());
        // 077 picks the bits of group and others: 0700 gives 0, while 0755 would give 055 and
        // fail.
        QCOMPARE(int(st.st_mode & 077), 0);
        QVERIFY(QFileInfo::exists(probe.LockPath()));
    }

    void simultaneousStartsHaveOneFirst() {
        constexpr int count = 6;
        std::vector<std::unique_ptr<THelper>> helpers;
        // Nothing is read between the starts, so the six helpers run side by side and compete for
        // the first place.
        for (int i = 0; i < count; ++i)
            helpers.push_back(std::make_unique<THelper>(FRuntime->path(), FKey));
        int firsts = 0;
        int delivered = 0;
        THelper* first = nullptr;
        for (auto& h : helpers) {
            // Takes exactly one line from each helper. The winner's "activated" lines stay in its
            // output for the loop at the end.
            const QByteArray line = h->Line();
            if (line == "first") {
                ++firsts;
                first = h.get();
            } else if (line == "second delivered") {
                ++delivered;
            } else {
                // Also reached with an empty line, when a helper ended or stayed silent until the
                // time ran out.
                QFAIL(
                    qPrintable(QStringLiteral("unexpected output: ") + QString::fromLatin1(line)));
            }
        }
        QCOMPARE(firsts, 1);
        QCOMPARE(delivered, count - 1);
        // One activation for each later start: with six helpers the first prints five such lines,
        // and none may be lost when they arrive close together.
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
        // The files alone don't make the slot taken: this start becomes first although both are
        // there.
        QCOMPARE(next.Line(), QByteArray("first"));
        THelper later(FRuntime->path(), FKey);
        // Delivery proves that the new first listens on a working socket and not on the one the
        // crash left.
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
        // After an orderly end both files are gone, in contrast to the two that remain after a
        // crash.
        QCOMPARE(Files(), QStringList());
        THelper again(FRuntime->path(), FKey);
        QCOMPARE(again.Line(), QByteArray("first"));
    }

    void otherSessionsAreIndependent() {
        THelper one(FRuntime->path(), FKey, QStringLiteral("1"));
        QCOMPARE(one.Line(), QByteArray("first"));
        // Same folder and same key: the session id alone keeps the two apart, so neither hands
        // over to the other.
        THelper two(FRuntime->path(), FKey, QStringLiteral("2"));
        QCOMPARE(two.Line(), QByteArray("first"));
    }

    void sessionKeyFollowsTheSession() {
        qputenv("XDG_SESSION_ID", "3");
        qputenv("DISPLAY", ":5");
        qunsetenv("WAYLAND_DISPLAY");
        const QString base = TSingleInstance::SessionKey();
        // ".0" is the screen on display :5, and it must not make a second session of the same
        // desktop.
        qputenv("DISPLAY", ":5.0");
        QCOMPARE(TSingleInstance::SessionKey(), base); // the same display
        qputenv("DISPLAY", ":6");
        QVERIFY(TSingleInstance::SessionKey() != base);
        // Puts the display back before changing the session, so that each comparison with the base
        // differs in one variable only.
        qputenv("DISPLAY", ":5");
        qputenv("XDG_SESSION_ID", "4");
        QVERIFY(TSingleInstance::SessionKey() != base);
        qputenv("XDG_SESSION_ID", "3");
        qputenv("WAYLAND_DISPLAY", "wayland-0");
        QVERIFY(TSingleInstance::SessionKey() != base);
        qunsetenv("WAYLAND_DISPLAY");
        QCOMPARE(TSingleInstance::SessionKey().size(), 16);
    }

    void foreignFoldersAreNeverUsed_data() {
        QTest::addColumn<QString>("runtime"); // the runtime folder's kind; "" for unset
        QTest::addColumn<bool>("tempTrap");   // the temp folder's "vostrel-<uid>" made first
        // Counts only in rows with tempTrap; the modes of the runtime folders are chosen in the
        // test by their kind.
        QTest::addColumn<int>("trapMode");
        QTest::addColumn<bool>("trapForeign"); // the trap owned by another user
        QTest::newRow("no runtime folder, temp folder taken by another user, 0777")
            << "" << true << 0777 << true;
        QTest::newRow("no runtime folder, temp folder ours but open, 0777")
            << "" << true << 0777 << false;
        QTest::newRow("no runtime folder, temp folder another user's, 0700")
            << "" << true << 0700 << true;
        QTest::newRow("runtime folder open to others") << "open" << false << 0 << false;
        QTest::newRow("runtime folder open to the group") << "group" << false << 0 << false;
        QTest::newRow("runtime folder another user's") << "foreign" << false << 0 << false;
        QTest::newRow("runtime folder a link to ours") << "link" << false << 0 << false;
        QTest::newRow("runtime folder relative") << "relative" << false << 0 << false;
    }

    void foreignFoldersAreNeverUsed() {
        QFETCH(QString, runtime);
        QFETCH(bool, tempTrap);
        QFETCH(int, trapMode);
        QFETCH(bool, trapForeign);
        // Stands for any user other than the one running the test, who is root in the rows that
        // use it.
        const uid_t otherUser = 65534;
        if ((trapForeign || runtime == u"foreign") && geteuid() != 0)
            QSKIP("making a folder another user owns needs root");
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString home = scratch.filePath(QStringLiteral("home"));
        const QString temp = scratch.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(home) && QDir().mkpath(temp));
        // chmod follows mkdir because the umask cuts the mode given to mkdir: with umask 022, 0777
        // would become 0755. The owner is changed last.
        const auto makeFolder = [](const QString& path, int mode, bool foreign, uid_t owner) {
            const QByteArray name = QFile::encodeName(path);
            return mkdir(name.constData(), 0700) == 0 && chmod(name.constData(), mode) == 0 &&
                   (!foreign || chown(name.constData(), owner, owner) == 0);
        };
        // What another local user (or a careless setup) made before the program ran.
        QString trap;
        // No row sets both this trap and a runtime folder. The block below assigns the same
        // variable, so such a row would lose track of this folder.
        if (tempTrap) {
            trap = temp + QStringLiteral("/vostrel-") + QString::number(geteuid());
            QVERIFY(makeFolder(trap, trapMode, trapForeign, otherUser));
        }
        QString runtimeValue;
        if (!runtime.isEmpty()) {
            trap = scratch.filePath(QStringLiteral("run"));
            QVERIFY(makeFolder(trap,
                               runtime == u"open"    ? 0777
                               : runtime == u"group" ? 0750
                                                     : 0700,
                               runtime == u"foreign", otherUser));
            runtimeValue = trap;
            // The link's target is private and ours, mode 0700, so being a link is the only reason
            // left to refuse it.
            if (runtime == u"link") {
                runtimeValue = scratch.filePath(QStringLiteral("run-link"));
                QVERIFY(QFile::link(trap, runtimeValue));
            } else if (runtime == u"relative") {
                // "run" resolves to the folder just made, because the current folder becomes its
                // parent and the helpers inherit that. Only the relative form can be the reason
                // for passing it over.
                runtimeValue = QStringLiteral("run");
                QDir::setCurrent(scratch.path());
            }
        }
        QProcessEnvironment env = THelper::Environment(runtimeValue);
        env.insert(QStringLiteral("HOME"), home);
        env.remove(QStringLiteral("XDG_CACHE_HOME"));
        env.insert(QStringLiteral("TMPDIR"), temp);
        // Gives this process the helpers' environment, so that the probe below arrives at the same
        // paths. The loop only sets variables; those the helpers lack have to be removed
        // separately.
        for (const QString& name : env.keys())
            qputenv(name.toLocal8Bit().constData(), env.value(name).toLocal8Bit());
        if (runtimeValue.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_CACHE_HOME");

        // The guard holds: one first, a later start hands over to it.
        THelper first(env, FKey);
        QCOMPARE(first.Line(), QByteArray("first"));
        THelper second(env, FKey);
        QCOMPARE(second.Line(), QByteArray("second delivered"));
        QCOMPARE(first.Line(), QByteArray("activated"));

        // In a private folder under the home, nothing in the foreign one.
        TSingleInstance probe(FKey);
        // Leaves the scratch folder, which is deleted when the test ends, so that later tests
        // don't run in a folder that no longer exists.
        QDir::setCurrent(QDir::rootPath());
        const QString folder = QFileInfo(probe.SocketPath()).path();
        QVERIFY2(folder.startsWith(home + QStringLiteral("/.cache/vostrel/runtime-")),
                 qPrintable(folder));
        QVERIFY(QFileInfo(probe.SocketPath()).exists());
        QVERIFY(QFileInfo::exists(probe.LockPath()));
        struct stat st {};
        // Looks at the folder itself and not at a link's target: it has to be exactly 0700 and
        // owned by this user.
        QCOMPARE(lstat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QCOMPARE(st.st_uid, geteuid());
        QCOMPARE(QDir(trap).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System |
                                      QDir::Hidden),
                 QStringList());
        // The temp folder holds at most the trap made above, so the guard has put nothing next to
        // it either.
        QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System |
                                      QDir::Hidden),
                 tempTrap ? QStringList{QFileInfo(trap).fileName()} : QStringList());
    }

    void privateRuntimeFolderIsUsed() {
        // The runtime folder, private to the user, is the place; nothing goes under the home.
        QTemporaryDir home;
        qputenv("HOME", home.path().toLocal8Bit());
        qunsetenv("XDG_CACHE_HOME");
        // Creating the object is enough to settle the paths; no claim is needed to see which
        // folder was chosen.
        TSingleInstance instance(FKey);
        QCOMPARE(QFileInfo(instance.SocketPath()).path(), FRuntime->path());
        QVERIFY(QDir(home.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }

    void tooLongAFolderIsNotUsed() {
        // A socket's path has a fixed room; a folder that leaves too little is passed over.
        QTemporaryDir base;
        QString deep = base.path();
        // Each step adds 7 characters, so the path ends up 120 to 126 long: from 30 it takes 13
        // steps to 121. A socket address on Linux has room for 108 bytes.
        while (deep.size() < 120)
            deep += QStringLiteral("/deeper");
        QVERIFY(QDir().mkpath(deep));
        // Private like any accepted runtime folder, so that only its length can rule it out.
        QFile::setPermissions(deep, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QTemporaryDir home;
        qputenv("XDG_RUNTIME_DIR", deep.toLocal8Bit());
        qputenv("HOME", home.path().toLocal8Bit());
        qunsetenv("XDG_CACHE_HOME");
        TSingleInstance instance(FKey);
        QVERIFY(instance.SocketPath().startsWith(home.path() + QStringLiteral("/.cache/")));
        // Claiming shows that the fallback folder really works for a socket and not merely that
        // its name is returned.
        QVERIFY(instance.Claim());
        QVERIFY(QFileInfo::exists(instance.SocketPath()));
    }

    void inProcessClaim() {
        TSingleInstance first(FKey);
        QVERIFY(first.Claim());
        QVERIFY(first.IsFirst());
        // Set up before the helper starts, so that no activation can go unrecorded.
        QSignalSpy activations(&first, &TSingleInstance::ActivationRequested);
        // A later start from another process reaches this one through its event loop.
        THelper second(FRuntime->path(), FKey);
        // Has to come before reading the helper's line. This wait runs the event loop in which the
        // first accepts the connection; Line() waits on the helper's process alone and would leave
        // the later start without an answer.
        QVERIFY(activations.wait(10000));
        QCOMPARE(second.Line(), QByteArray("second delivered"));
        QCOMPARE(activations.size(), 1);
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
