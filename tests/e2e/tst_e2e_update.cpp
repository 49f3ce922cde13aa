// The self-update against the dev service: a signed update to a higher version offered 5 s
// after the start, accepted, downloaded with progress, installed, and the new program started
// with "/silent" as the single instance; the question declined; the question held back while
// the learner types in the login dialog; and every refused update
// (tampered file, bad signature, another key, downgrade, same version, missing information
// file, missing signature, a download cut short) changing nothing and showing nothing.
#include "tests/e2e/E2eSettings.h"
#include "tests/e2e/E2eSteps.h"
#include "tests/support/TestFiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

using namespace e2e;

namespace {

const QString kUser = QStringLiteral("\\login\\editusername.Text");
const QString kPassword = QStringLiteral("\\login\\editpassword.Text");
const QString kAutoLogin = QStringLiteral("\\login\\chkautologin.Checked");
const QString QuestionName = QStringLiteral("^Vostrel 升级$");
const QString ProgressName = QStringLiteral("^Vostrel 正在升级$");
const QString NextVersion = QStringLiteral("1.3.0.1");
// The question ignores the keyboard for its first moments (keys then were meant for another
// window); a learner's answer comes after them.
constexpr int AnswerAfterMs = 2000;

QString Run(const QString& program, const QStringList& arguments, int* exitCode = nullptr) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    process.waitForFinished(120000);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The program's files that an update may change, by hash (config.ini and the notice store are
// the learner's and change as the program runs).
QMap<QString, QByteArray> ProgramFiles(const QString& dir) {
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(dir).relativeFilePath(path);
        if (name == QLatin1String("config.ini") || name.startsWith(QLatin1String("vostrel.")))
            continue;
        files.insert(name, QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256));
    }
    return files;
}

// Staging folders left beside or inside the program's folder.
QStringList StagingLeft(TE2eDesktop& desktop) {
    QStringList left = QDir(desktop.ScratchPath(QString()))
                           .entryList({QStringLiteral(".app.update-*")},
                                      QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    left += QDir(desktop.AppDir())
                .entryList({QStringLiteral(".update-*")},
                           QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    return left;
}

// Running processes of the program's executable, with their arguments.
QMap<qint64, QStringList> ProgramProcesses(const QString& exePath) {
    QMap<qint64, QStringList> found;
    const QString exe = QFileInfo(exePath).canonicalFilePath();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QString proc = QStringLiteral("/proc/") + entry;
        if (QFileInfo(proc + QStringLiteral("/exe")).symLinkTarget() != exe)
            continue;
        const QByteArray status = ReadAll(proc + QStringLiteral("/status"));
        if (status.contains("State:\tZ"))
            continue; // ended, not yet reaped
        QStringList arguments;
        for (const QByteArray& argument : ReadAll(proc + QStringLiteral("/cmdline")).split('\0'))
            if (!argument.isEmpty())
                arguments << QString::fromLocal8Bit(argument);
        found.insert(pid, arguments.mid(1));
    }
    return found;
}

// Ends the programs that a restart started (they are no children of the test).
struct TProgramReaper {
    QString ExePath;
    ~TProgramReaper() {
        const auto processes = ProgramProcesses(ExePath);
        for (auto it = processes.begin(); it != processes.end(); ++it)
            ::kill(pid_t(it.key()), SIGTERM);
        QDeadlineTimer deadline(15000);
        while (!ProgramProcesses(ExePath).isEmpty() && !deadline.hasExpired())
            QTest::qWait(100);
        const auto left = ProgramProcesses(ExePath);
        for (auto it = left.begin(); it != left.end(); ++it)
            ::kill(pid_t(it.key()), SIGKILL);
    }
};

// A desktop with a key pair made now, the program set to log in by itself, and an update
// folder for the dev service.
class TUpdateDesktop {
public:
    bool Start() {
        if (!Desktop.Start()) {
            Error = Desktop.Error();
            return false;
        }
        const QString keys = Desktop.ScratchPath(QStringLiteral("keys"));
        int code = 0;
        PublicKey =
            Run(QStringLiteral(VOSTREL_E2E_UPDATE_SIGN), {QStringLiteral("new-key"), keys}, &code)
                .trimmed();
        SecretKey = keys + QStringLiteral("/update.key");
        if (code != 0 || PublicKey.isEmpty()) {
            Error = QStringLiteral("update-sign new-key failed");
            return false;
        }
        Desktop.SetAppVariable(QStringLiteral("VOSTREL_E2E_UPDATE_KEY"), PublicKey);
        // The update: the next version of the program, the login picture and a file in a
        // new folder.
        Payload = Desktop.ScratchPath(QStringLiteral("payload"));
        QDir().mkpath(Payload + QStringLiteral("/extras"));
        if (!QFile::copy(QStringLiteral(VOSTREL_E2E_APP_NEXT),
                         Payload + QStringLiteral("/vostrel")) ||
            !QFile::setPermissions(Payload + QStringLiteral("/vostrel"),
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
            !QFile::copy(Desktop.AppDir() + QStringLiteral("/ad.jpg"),
                         Payload + QStringLiteral("/ad.jpg")) ||
            !WriteFile(Payload + QStringLiteral("/extras/readme.txt"), "Vostrel 1.3.0.1\n")) {
            Error = QStringLiteral("cannot make the update's files");
            return false;
        }
        return WriteSettings(ConfigFile(Desktop), {{kAutoLogin, true},
                                                   {kUser, QStringLiteral("demo")},
                                                   {kPassword, QStringLiteral("demo123")}});
    }

    // Signs the payload as `version` into a served folder; that folder's path.
    QString Sign(const QString& name, const QString& version, const QString& key = {}) {
        const QString out = Desktop.ScratchPath(QStringLiteral("served-") + name);
        int code = 0;
        Run(QStringLiteral(VOSTREL_E2E_UPDATE_SIGN),
            {QStringLiteral("sign"), QStringLiteral("--key"), key.isEmpty() ? SecretKey : key,
             QStringLiteral("--version"), version, QStringLiteral("--from"), Payload,
             QStringLiteral("--out"), out},
            &code);
        return code == 0 ? out : QString();
    }

    void Serve(const QString& dir, const QJsonObject& more = {}) {
        QJsonObject config = more;
        config.insert(QStringLiteral("reset"), true);
        config.insert(QStringLiteral("dir"), dir);
        Desktop.Control(QStringLiteral("/_dev/update/config"),
                        QJsonDocument(config).toJson(QJsonDocument::Compact));
        Desktop.Control(QStringLiteral("/_dev/update/requests"), QByteArray("{}"));
    }

    QList<QJsonObject> UpdateRequests(const QString& kind) {
        QList<QJsonObject> result;
        const QJsonArray all =
            QJsonDocument::fromJson(Desktop.Control(QStringLiteral("/_dev/update/requests")))
                .array();
        for (const QJsonValue& value : all)
            if (value.toObject().value(QStringLiteral("kind")).toString() == kind)
                result << value.toObject();
        return result;
    }

    TE2eDesktop Desktop;
    QString Error, PublicKey, SecretKey, Payload;
};

} // namespace

class TestE2eUpdate : public QObject {
    Q_OBJECT
private slots:
    void acceptedUpdateInstallsAndRestarts();
    void declinedUpdateChangesNothing();
    void questionWaitsForTheLoginDialog();
    void folderNotTheLearnersIsNotUpdated_data();
    void folderNotTheLearnersIsNotUpdated();
    void refusedUpdatesChangeNothing_data();
    void refusedUpdatesChangeNothing();
};

void TestE2eUpdate::acceptedUpdateInstallsAndRestarts() {
    TUpdateDesktop update;
    QVERIFY2(update.Start(), qPrintable(update.Error));
    TE2eDesktop& desktop = update.Desktop;
    TProgramReaper reaper{desktop.AppPath()};
    const QString served = update.Sign(QStringLiteral("next"), NextVersion);
    QVERIFY(!served.isEmpty());
    // Slow enough to see the progress: the whole program in about 25 pieces.
    const qint64 size = QFileInfo(update.Payload + QStringLiteral("/vostrel")).size();
    update.Serve(served, {{"chunkMs", 150}, {"chunkBytes", int(size / 25 + 1)}});
    const auto before = ProgramFiles(desktop.AppDir());
    const QDateTime settingsWritten = QFileInfo(ConfigFile(desktop)).lastModified();
    QTest::qWait(1100); // a later write shows in the time stamp

    QElapsedTimer clock;
    clock.start();
    QProcess* app = desktop.StartApp();
    QVERIFY(desktop.WaitWindow(MainWindowName));
    const qulonglong question = desktop.WaitWindow(QuestionName, 30000);
    QVERIFY(question);
    // Asked once the check ran, 5 s after the main window was made.
    QVERIFY2(clock.elapsed() >= 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(update.UpdateRequests(QStringLiteral("info")).size(), 1);
    QCOMPARE(update.UpdateRequests(QStringLiteral("signature")).size(), 1);
    QVERIFY(update.UpdateRequests(QStringLiteral("file")).isEmpty());
    QTest::qWait(AnswerAfterMs);
    desktop.Screenshot(QStringLiteral("update-question"));

    desktop.Key(question, QStringLiteral("Return")); // 立即升级, the default
    QVERIFY(desktop.WaitWindow(ProgressName, 10000));
    QTest::qWait(1500);
    desktop.Screenshot(QStringLiteral("update-progress"));

    // The old program ends the orderly way and the new one starts with "/silent".
    QCOMPARE(ExitCode(app), 0);
    QCOMPARE(update.UpdateRequests(QStringLiteral("file")).size(), 3);
    QVERIFY(StagingLeft(desktop).isEmpty());
    const auto after = ProgramFiles(desktop.AppDir());
    QCOMPARE(after.value(QStringLiteral("vostrel")),
             QCryptographicHash::hash(ReadAll(QStringLiteral(VOSTREL_E2E_APP_NEXT)),
                                      QCryptographicHash::Sha256));
    QCOMPARE(ReadAll(desktop.AppDir() + QStringLiteral("/extras/readme.txt")),
             QByteArray("Vostrel 1.3.0.1\n"));
    QVERIFY(after != before);
    QVERIFY(QFileInfo(desktop.AppPath()).permissions() & QFile::ExeOwner);
    // config.ini was written at the end, in the program's folder, and still holds the learner's
    // fields.
    QVERIFY(QFileInfo(ConfigFile(desktop)).lastModified() > settingsWritten);
    const auto settings = ReadSettings(ConfigFile(desktop), {kUser, kPassword}, {kAutoLogin});
    QCOMPARE(settings.value(kUser).toString(), QStringLiteral("demo"));
    QCOMPARE(settings.value(kAutoLogin).toBool(), true);

    QMap<qint64, QStringList> running;
    QTRY_VERIFY_WITH_TIMEOUT((running = ProgramProcesses(desktop.AppPath())).size() == 1, 20000);
    const qint64 newPid = running.firstKey();
    QCOMPARE(running.first(), QStringList{QStringLiteral("/silent")});
    // The new version logs in by itself and shows its main window with its own caption.
    const qulonglong main = desktop.WaitWindow(QStringLiteral("^Vostrel V1\\.3\\.0\\.1$"), 30000);
    QVERIFY(main);
    QCOMPARE(desktop.Xdo({QStringLiteral("getwindowpid"), QString::number(main)}).trimmed(),
             QString::number(newPid));
    desktop.Screenshot(QStringLiteral("update-restarted"));

    // It is the single instance: another start hands over to it and ends.
    QVERIFY(CloseToTray(desktop, main));
    QCOMPARE(SecondStart(desktop), 0);
    QVERIFY(desktop.WaitWindow(MainWindowName, 10000));
    running = ProgramProcesses(desktop.AppPath());
    QCOMPARE(running.keys(), QList<qint64>{newPid});
    // The installed version is no update for itself: no question in its run.
    QTest::qWait(7000);
    QVERIFY(!desktop.WindowVisible(QuestionName));
    QCOMPARE(update.UpdateRequests(QStringLiteral("file")).size(), 3);

    ::kill(pid_t(newPid), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(ProgramProcesses(desktop.AppPath()).isEmpty(), 20000);
    QCOMPARE(ReadSettings(ConfigFile(desktop), {kUser}, {}).value(kUser).toString(),
             QStringLiteral("demo"));
}

void TestE2eUpdate::declinedUpdateChangesNothing() {
    TUpdateDesktop update;
    QVERIFY2(update.Start(), qPrintable(update.Error));
    TE2eDesktop& desktop = update.Desktop;
    TProgramReaper reaper{desktop.AppPath()};
    update.Serve(update.Sign(QStringLiteral("next"), NextVersion));
    const auto before = ProgramFiles(desktop.AppDir());

    QProcess* app = desktop.StartApp();
    QVERIFY(desktop.WaitWindow(MainWindowName));
    const qulonglong question = desktop.WaitWindow(QuestionName, 30000);
    QVERIFY(question);
    QTest::qWait(AnswerAfterMs);
    desktop.Key(question, QStringLiteral("Escape")); // 以后再说
    QVERIFY(desktop.WaitNoWindow(QuestionName, 5000));
    // No download, no second question in this run, the program goes on.
    QTest::qWait(8000);
    QVERIFY(!desktop.WindowVisible(QuestionName));
    QVERIFY(!desktop.WindowVisible(ProgressName));
    QCOMPARE(update.UpdateRequests(QStringLiteral("info")).size(), 1);
    QVERIFY(update.UpdateRequests(QStringLiteral("file")).isEmpty());
    QCOMPARE(app->state(), QProcess::Running);
    QCOMPARE(ProgramFiles(desktop.AppDir()), before);
    QVERIFY(StagingLeft(desktop).isEmpty());
    QCOMPARE(Terminate(app), 0);
    QCOMPARE(ProgramProcesses(desktop.AppPath()).size(), 0);
}

// The check finds the update while the learner types in the login dialog: the question waits
// until the dialog has closed, the keys typed (Enter included) log in and answer nothing, and
// the question that follows does not take the keyboard.
void TestE2eUpdate::questionWaitsForTheLoginDialog() {
    TUpdateDesktop update;
    QVERIFY2(update.Start(), qPrintable(update.Error));
    TE2eDesktop& desktop = update.Desktop;
    TProgramReaper reaper{desktop.AppPath()};
    QVERIFY(WriteSettings(ConfigFile(desktop), {{kAutoLogin, false}}));
    update.Serve(update.Sign(QStringLiteral("next"), NextVersion));

    QProcess* app = nullptr;
    const qulonglong dialog = StartToLoginDialog(desktop, app);
    QVERIFY(dialog);
    QTest::qWait(700);
    ClickUserNameBox(desktop, dialog);
    QTest::qWait(300);
    desktop.TypeInto(dialog, QStringLiteral("de"));
    // The check has found the update meanwhile; the question waits.
    QTRY_VERIFY_WITH_TIMEOUT(!update.UpdateRequests(QStringLiteral("signature")).isEmpty(), 30000);
    QTest::qWait(1500);
    QVERIFY(!desktop.WindowVisible(QuestionName));
    desktop.Screenshot(QStringLiteral("update-question-waits"));
    // The rest goes to whichever window has the keyboard, as the learner's keys would.
    desktop.Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
                 QStringLiteral("mo")});
    desktop.Xdo({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40"),
                 QStringLiteral("Tab")});
    desktop.Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
                 QStringLiteral("demo123")});
    desktop.Xdo({QStringLiteral("key"), QStringLiteral("Return")});

    const qulonglong main = desktop.WaitWindow(MainWindowName, 20000);
    QVERIFY2(main, "the login did not happen");
    QCOMPARE(Requests(desktop, QStringLiteral("login")).size(), 1);
    const qulonglong question = desktop.WaitWindow(QuestionName, 10000);
    QVERIFY2(question, "no question once the login dialog had closed");
    // The learner goes on in the main window (a window manager would have focused it); the
    // question does not take the keyboard from it, and an Enter there answers nothing.
    desktop.Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(main)});
    QTest::qWait(1000);
    desktop.Screenshot(QStringLiteral("update-question-after-login"));
    QCOMPARE(desktop.Xdo({QStringLiteral("getwindowfocus")}).trimmed(), QString::number(main));
    desktop.Xdo({QStringLiteral("key"), QStringLiteral("Return")});
    QTest::qWait(3000);
    QVERIFY(update.UpdateRequests(QStringLiteral("file")).isEmpty());
    QVERIFY(!desktop.WindowVisible(ProgressName));
    QVERIFY(desktop.WindowVisible(QuestionName));
    QCOMPARE(Terminate(app), 0);
}

// The program's folder belongs to another user, or others may write it: it is not the
// learner's, so no update is even looked for, and the learner's files go to the XDG folders.
void TestE2eUpdate::folderNotTheLearnersIsNotUpdated_data() {
    QTest::addColumn<bool>("otherOwner"); // else the learner's (the test's user)
    QTest::addColumn<int>("mode");
    QTest::newRow("another user's, writable by all") << true << 0777;
    QTest::newRow("the learner's, writable by its group") << false << 0775;
    QTest::newRow("the learner's, writable by anyone") << false << 0757;
}

void TestE2eUpdate::folderNotTheLearnersIsNotUpdated() {
    QFETCH(bool, otherOwner);
    QFETCH(int, mode);
    TUpdateDesktop update;
    QVERIFY2(update.Start(), qPrintable(update.Error));
    TE2eDesktop& desktop = update.Desktop;
    if (otherOwner && ::geteuid() != 0)
        QSKIP("giving the program's folder to another user needs root");
    TProgramReaper reaper{desktop.AppPath()};
    update.Serve(update.Sign(QStringLiteral("next"), NextVersion));
    const QByteArray appDir = QFile::encodeName(desktop.AppDir());
    QVERIFY(QFile::remove(ConfigFile(desktop)));
    const QString settings = desktop.ScratchPath(QStringLiteral("config/vostrel/config.ini"));
    QVERIFY(QDir().mkpath(QFileInfo(settings).absolutePath()));
    QVERIFY(WriteSettings(settings, {{kAutoLogin, true},
                                     {kUser, QStringLiteral("demo")},
                                     {kPassword, QStringLiteral("demo123")}}));
    constexpr uid_t Nobody = 65534;
    if (otherOwner)
        QVERIFY(::chown(appDir.constData(), Nobody, Nobody) == 0);
    QVERIFY(::chmod(appDir.constData(), mode_t(mode)) == 0);
    const auto before = ProgramFiles(desktop.AppDir());

    QProcess* app = desktop.StartApp();
    QVERIFY(desktop.WaitWindow(MainWindowName, 30000));
    QTest::qWait(8000); // past the time of the check
    QVERIFY(!desktop.WindowVisible(QuestionName));
    QVERIFY(update.UpdateRequests(QStringLiteral("info")).isEmpty());
    QCOMPARE(Terminate(app), 0);
    QCOMPARE(ProgramFiles(desktop.AppDir()), before);
    QVERIFY(!QFileInfo::exists(ConfigFile(desktop)));
    QVERIFY(!QFileInfo::exists(desktop.AppDir() + QStringLiteral("/vostrel.dat")));
    QVERIFY(QFileInfo::exists(desktop.ScratchPath(QStringLiteral("data/vostrel/vostrel.dat"))));
    QCOMPARE(ReadSettings(settings, {kUser}, {}).value(kUser).toString(), QStringLiteral("demo"));
}

void TestE2eUpdate::refusedUpdatesChangeNothing_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("asked"); // the information file is good: the question comes
    QTest::newRow("tampered file") << "tampered" << true;
    QTest::newRow("download cut short") << "cut" << true;
    QTest::newRow("bad signature") << "badsig" << false;
    QTest::newRow("changed information file") << "changedinfo" << false;
    QTest::newRow("another key") << "otherkey" << false;
    QTest::newRow("downgrade") << "downgrade" << false;
    QTest::newRow("same version") << "same" << false;
    QTest::newRow("missing information file") << "noinfo" << false;
    QTest::newRow("missing signature") << "nosig" << false;
}

void TestE2eUpdate::refusedUpdatesChangeNothing() {
    QFETCH(QString, fault);
    QFETCH(bool, asked);
    TUpdateDesktop update;
    QVERIFY2(update.Start(), qPrintable(update.Error));
    TE2eDesktop& desktop = update.Desktop;
    TProgramReaper reaper{desktop.AppPath()};

    QString served = update.Sign(QStringLiteral("next"), NextVersion);
    QVERIFY(!served.isEmpty());
    const QString info = served + QStringLiteral("/vstclient.inf");
    const QString signature = info + QStringLiteral(".minisig");
    QJsonObject options;
    if (fault == QLatin1String("tampered")) {
        QByteArray data = ReadAll(served + QStringLiteral("/1.3.0.1/vostrel"));
        data[data.size() / 2] = char(data[data.size() / 2] ^ 0x01);
        QVERIFY(WriteFile(served + QStringLiteral("/1.3.0.1/vostrel"), data));
    } else if (fault == QLatin1String("cut")) {
        options.insert(QStringLiteral("cutAfter"), 100000);
    } else if (fault == QLatin1String("badsig")) {
        QVERIFY(CorruptMinisignSignature(signature));
    } else if (fault == QLatin1String("changedinfo")) {
        QVERIFY(WriteFile(info, ReadAll(info).replace("version 1.3.0.1", "version 1.3.0.2")));
    } else if (fault == QLatin1String("otherkey")) {
        const QString otherKeys = desktop.ScratchPath(QStringLiteral("otherkeys"));
        Run(QStringLiteral(VOSTREL_E2E_UPDATE_SIGN), {QStringLiteral("new-key"), otherKeys});
        served = update.Sign(QStringLiteral("other"), NextVersion,
                             otherKeys + QStringLiteral("/update.key"));
    } else if (fault == QLatin1String("downgrade")) {
        served = update.Sign(QStringLiteral("old"), QStringLiteral("1.2.9.9"));
    } else if (fault == QLatin1String("same")) {
        served = update.Sign(QStringLiteral("same"), QStringLiteral("1.3.0.0"));
    } else if (fault == QLatin1String("noinfo")) {
        QVERIFY(QFile::remove(info));
    } else if (fault == QLatin1String("nosig")) {
        QVERIFY(QFile::remove(signature));
    }
    QVERIFY(!served.isEmpty());
    update.Serve(served, options);
    const auto before = ProgramFiles(desktop.AppDir());

    QProcess* app = desktop.StartApp();
    QVERIFY(desktop.WaitWindow(MainWindowName));
    QTRY_VERIFY_WITH_TIMEOUT(!update.UpdateRequests(QStringLiteral("info")).isEmpty(), 30000);
    if (asked) {
        const qulonglong question = desktop.WaitWindow(QuestionName, 10000);
        QVERIFY(question);
        QTest::qWait(AnswerAfterMs);
        desktop.Key(question, QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(!update.UpdateRequests(QStringLiteral("file")).isEmpty(), 10000);
        // The progress window goes when the bad file is found; nothing else is shown.
        QVERIFY(desktop.WaitNoWindow(ProgressName, 30000));
    }
    // Nothing (else) shows up for a while.
    for (int i = 0; i < 40; ++i) {
        QVERIFY(!desktop.WindowVisible(ProgressName));
        QVERIFY(!desktop.WindowVisible(ErrorBoxName));
        if (!asked)
            QVERIFY(!desktop.WindowVisible(QuestionName));
        QTest::qWait(100);
    }
    QCOMPARE(app->state(), QProcess::Running);
    QCOMPARE(ProgramFiles(desktop.AppDir()), before);
    QVERIFY(StagingLeft(desktop).isEmpty());
    if (!asked)
        QVERIFY(update.UpdateRequests(QStringLiteral("file")).isEmpty());
    QCOMPARE(Terminate(app), 0);
    // No restart: nothing runs after the end.
    QTest::qWait(1000);
    QCOMPARE(ProgramProcesses(desktop.AppPath()).size(), 0);
}

QTEST_MAIN(TestE2eUpdate)
#include "tst_e2e_update.moc"
