// The upgrader's logic against the dev service, with updates signed at test time: each way an
// update is refused ends in Refused with its own reason (and changes nothing), and a signed
// higher version is installed once the learner says yes.
#include "platform/update/AutoUpgrader.h"
#include "tests/support/DevServiceProcess.h"
#include "tests/support/TestFiles.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

const QString NextVersion = QStringLiteral("1.3.0.1");
const QString InstalledVersion = QStringLiteral("1.3.0.0");

// Runs a tool to its end and reports whether it left with code 0. A tool that cannot start,
// crashes or takes over 60 seconds counts as failed, and *out is written only on success, so a
// caller's buffer keeps its old content otherwise.
bool Run(const QString& program, const QStringList& arguments, QByteArray* out = nullptr) {
    QProcess process;
    // Error output goes straight to the test's own log, while standard output stays readable for
    // `out`.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    // The exit code means something only after a normal exit, so the exit status is tested before
    // it.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return false;
    if (out)
        *out = process.readAllStandardOutput();
    return true;
}

// Every file below a folder with its content's hash, links as their targets.
QMap<QString, QByteArray> Tree(const QString& dir) {
    // The map is sorted by path, so two snapshots compare equal whatever order the iterator walks
    // in. Folders get an entry of their own, which makes an empty folder left behind show up as a
    // difference.
    QMap<QString, QByteArray> files;
    // Hidden is needed because the staging folder's name starts with a dot, and System lists links
    // whose target is gone. Links to folders are not entered, as FollowSymlinks is not set.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString name = QDir(dir).relativeFilePath(path);
        // The link test comes first because isFile() and the hash look through a link at its
        // target.
        if (info.isSymLink())
            files.insert(name, "-> " + info.symLinkTarget().toUtf8());
        else if (info.isFile())
            files.insert(name, QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256));
        else
            files.insert(name, "folder");
    }
    return files;
}

} // namespace

// Keys and payload are made once, in initTestCase(); init() gives each test and each data row a
// new parent folder. A test then signs an update with Sign(), hands the folder to the dev service
// with Serve(), sets up an upgrader with Configure() and starts it with CheckUpdate(). Program
// folder and served folders lie below FParent, so one Tree() of it covers both.
class TestAutoUpgrader : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void refusals_data();
    void refusals();
    void installsASignedHigherVersion();
    void shortOfFreeSpace_data();
    void shortOfFreeSpace();

private:
    QString Sign(const QString& name, const QString& version, const QString& payload = {},
                 const QString& key = {});
    bool SignInfo(const QString& served, const QByteArray& info);
    void Serve(const QString& dir, const QJsonObject& options = {});
    void Configure(TacAutoUpgrader& upgrader, bool ownFolder = true) const;

    // Declared before FParent and so destroyed after it: the parent folders lie inside this one.
    QTemporaryDir FScratch;
    TDevServiceProcess FService;
    QByteArray FPublicKey;
    QString FSecretKey, FOtherSecretKey, FPayload;
    std::unique_ptr<QTemporaryDir> FParent; // holds the program's folder, fresh for each test
    // init() points this at FParent/app. Tests that mount a file system move it there and must do
    // so before the upgrader is given the folder, or set the folder again.
    QString FAppDir;
};

void TestAutoUpgrader::initTestCase() {
    QVERIFY(FScratch.isValid());
    QVERIFY(FService.Start(QStringLiteral(VOSTREL_DEVSERVICE_PATH)));
    const QString keys = FScratch.filePath(QStringLiteral("keys"));
    // new-key prints the public key on standard output; the line break is trimmed off before the
    // key goes to SetPublicKey().
    QByteArray line;
    QVERIFY2(Run(QStringLiteral(VOSTREL_UPDATE_SIGN), {QStringLiteral("new-key"), keys}, &line),
             "update-sign new-key failed (is minisign installed? scripts/setup-deps)");
    FPublicKey = line.trimmed();
    FSecretKey = keys + QStringLiteral("/update.key");
    // A second, equally valid key pair. An update signed with it has a proper signature that does
    // not belong to FPublicKey, which is the "another key" case.
    const QString otherKeys = FScratch.filePath(QStringLiteral("otherkeys"));
    QVERIFY(Run(QStringLiteral(VOSTREL_UPDATE_SIGN), {QStringLiteral("new-key"), otherKeys}));
    FOtherSecretKey = otherKeys + QStringLiteral("/update.key");
    // The update: the program and a file in a new folder.
    FPayload = FScratch.filePath(QStringLiteral("payload"));
    // The size matters to other tests: it is well above the 100000 bytes after which "cut" ends
    // the download, and the install test counts it in its progress total.
    QVERIFY(WriteFile(FPayload + QStringLiteral("/vostrel"), QByteArray(300000, 'n')));
    // The install test expects the owner's execute bit on the installed program, so it has to be
    // on the source file that gets signed.
    QVERIFY(QFile::setPermissions(FPayload + QStringLiteral("/vostrel"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(WriteFile(FPayload + QStringLiteral("/extras/readme.txt"), "Vostrel 1.3.0.1\n"));
}

void TestAutoUpgrader::init() {
    // The new folder is made before the old one is deleted by the assignment, so the two never
    // share a name.
    FParent = std::make_unique<QTemporaryDir>(FScratch.filePath(QStringLiteral("parent-XXXXXX")));
    QVERIFY(FParent->isValid());
    FAppDir = FParent->filePath(QStringLiteral("app"));
    // The content differs from the payload's, so an overwritten program changes the hash in
    // Tree().
    QVERIFY(WriteFile(FAppDir + QStringLiteral("/vostrel"), "the installed program"));
}

// Signs a payload as an update and returns the folder to serve, or an empty string if signing
// failed, which callers check. An empty payload or key stands for FPayload and FSecretKey. The
// folder is named after `name`, so a test that signs twice passes two names.
QString TestAutoUpgrader::Sign(const QString& name, const QString& version, const QString& payload,
                               const QString& key) {
    const QString out = FParent->filePath(QStringLiteral("served-") + name);
    const bool ok =
        Run(QStringLiteral(VOSTREL_UPDATE_SIGN),
            {QStringLiteral("sign"), QStringLiteral("--key"), key.isEmpty() ? FSecretKey : key,
             QStringLiteral("--version"), version, QStringLiteral("--from"),
             payload.isEmpty() ? FPayload : payload, QStringLiteral("--out"), out});
    return ok ? out : QString();
}

// Replaces the served information file by `info`, signed with our key.
bool TestAutoUpgrader::SignInfo(const QString& served, const QByteArray& info) {
    const QString path = served + QStringLiteral("/vstclient.inf");
    // The new signature goes to the same .minisig path that the signed update already uses. That
    // way a malformed text passes the signature check and gets as far as the parser.
    return WriteFile(path, info) &&
           Run(QStringLiteral("minisign"),
               {QStringLiteral("-S"), QStringLiteral("-s"), FSecretKey, QStringLiteral("-m"), path,
                QStringLiteral("-x"), path + QStringLiteral(".minisig")});
}

void TestAutoUpgrader::Serve(const QString& dir, const QJsonObject& options) {
    // reset and dir are inserted after the caller's options and so win over entries of the same
    // name. One service runs for the whole test class, hence the reset with each configuration.
    QJsonObject config = options;
    config.insert(QStringLiteral("reset"), true);
    config.insert(QStringLiteral("dir"), dir);
    FService.PostJson(QStringLiteral("/_dev/update/config"),
                      QJsonDocument(config).toJson(QJsonDocument::Compact));
}

// ownFolder false: the folder is judged by IsOwnFolder itself.
void TestAutoUpgrader::Configure(TacAutoUpgrader& upgrader, bool ownFolder) const {
    upgrader.SetInfoFileURL(FService.Url(QStringLiteral("/virurur/version/vstclient.inf")));
    upgrader.SetVersionNumber(InstalledVersion);
    upgrader.SetRestartParams(QStringLiteral("/silent"));
    upgrader.SetPublicKey(FPublicKey);
    upgrader.SetAppDir(FAppDir);
    // Leaving the setter out is not the same as passing false: "notown" forces the answer to no,
    // while "root" leaves the question to the upgrader.
    if (ownFolder)
        upgrader.SetAppDirOwn(true);
}

// The rows follow the order of the checks: those with asked false are refused before UpgradeFound,
// the others after the learner's answer. The fault text selects the branch in refusals() that
// prepares the case. An empty detail is not compared, otherwise it has to be the beginning of the
// reported one.
void TestAutoUpgrader::refusals_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("asked");     // the offer is good as far as the question
    QTest::addColumn<QString>("detail"); // what the reason's detail begins with
    using U = TacAutoUpgrader;
    QTest::newRow("no public key") << "nokey" << int(U::urNoPublicKey) << false << "";
    QTest::newRow("no installed version")
        << "noversion" << int(U::urNoInstalledVersion) << false << "";
    QTest::newRow("folder not the learner's own")
        << "notown" << int(U::urNotOwnFolder) << false << "";
    QTest::newRow("any folder when running as root")
        << "root" << int(U::urNotOwnFolder) << false << "";
    // A system package's folder: the information is read and checked like any other, and a
    // higher version is left to the package manager.
    QTest::newRow("package install, higher version")
        << "package" << int(U::urPackageUpdates) << false << "1.3.0.1";
    QTest::newRow("package install, installed version")
        << "package-same" << int(U::urNoHigherVersion) << false << "1.3.0.0";
    QTest::newRow("package install, changed information file")
        << "package-changed" << int(U::urBadSignature) << false << QString::number(scBadSignature);
    QTest::newRow("missing information file") << "noinfo" << int(U::urNoInformation) << false << "";
    QTest::newRow("missing signature") << "nosig" << int(U::urNoSignature) << false << "";
    QTest::newRow("byte changed in the signature")
        << "badsig" << int(U::urBadSignature) << false << QString::number(scBadSignature);
    // An extra line makes the signature file malformed, which is told apart from a well-formed
    // signature that does not match.
    QTest::newRow("signature with an extra line")
        << "extraline" << int(U::urBadSignature) << false << QString::number(scMalformed);
    QTest::newRow("changed information file")
        << "changedinfo" << int(U::urBadSignature) << false << QString::number(scBadSignature);
    QTest::newRow("another key") << "otherkey" << int(U::urBadSignature) << false
                                 << QString::number(scOtherKey);
    // The text signed for this case has "file x" as its third line, which is where the parser has
    // to stop.
    QTest::newRow("signed but malformed")
        << "malformed" << int(U::urBadInformation) << false << "line 3";
    QTest::newRow("installed version") << "same" << int(U::urNoHigherVersion) << false << "1.3.0.0";
    QTest::newRow("downgrade") << "downgrade" << int(U::urNoHigherVersion) << false << "1.2.9.9";
    QTest::newRow("link into a sibling folder with the program folder's name")
        << "siblinglink" << int(U::urPathOutside) << false << "x/evil.txt";
    QTest::newRow("declined") << "declined" << int(U::urDeclined) << true << "";
    QTest::newRow("cancelled while downloading")
        << "cancelled" << int(U::urCancelled) << true << "";
    QTest::newRow("download cut short") << "cut" << int(U::urDownloadFailed) << true << "vostrel";
    QTest::newRow("file missing on the server")
        << "nofile" << int(U::urDownloadFailed) << true << "vostrel: 404";
    // Three ways for the content to differ from what was signed. The changed file keeps its
    // length, so its hash alone gives it away; the other two are told by their size.
    QTest::newRow("file changed") << "tampered" << int(U::urFileRefused) << true << "vostrel: hash";
    QTest::newRow("file longer than signed")
        << "longer" << int(U::urFileRefused) << true << "vostrel: longer";
    QTest::newRow("file shorter than signed")
        << "shorter" << int(U::urFileRefused) << true << "vostrel: shorter";
    QTest::newRow("no staging folder on a read-only file system")
        << "readonly" << int(U::urNoStaging) << true << "";
    QTest::newRow("no file can be made while staging")
        << "noinodes" << int(U::urStagingFailed) << true << "extras/readme.txt";
    // The install checks the paths again: a file that came after the first check is found.
    QTest::newRow("a file stands where a new folder goes at the install")
        << "installfail" << int(U::urInstallFailed) << true << "leaves the program's folder";
}

// Prepares one fault, lets the upgrader run into it and checks the reason, the detail, whether the
// question was asked, and that the tree below FParent is as before.
void TestAutoUpgrader::refusals() {
    QFETCH(QString, fault);
    QFETCH(int, reason);
    QFETCH(bool, asked);
    QFETCH(QString, detail);

    QString served = Sign(QStringLiteral("next"), NextVersion);
    QVERIFY(!served.isEmpty());
    // These paths point into the folder signed first. They stay there when a branch below puts
    // another folder into `served`, so edits through them belong to cases that keep the first one.
    const QString info = served + QStringLiteral("/vstclient.inf");
    const QString signature = info + QStringLiteral(".minisig");
    const QString servedProgram = served + u'/' + NextVersion + QStringLiteral("/vostrel");
    QJsonObject options;
    TacAutoUpgrader upgrader;
    Configure(upgrader, fault != QLatin1String("root"));
    if (fault == QLatin1String("root") && ::geteuid() != 0)
        QSKIP("the test does not run as root");
    if (fault == QLatin1String("nokey")) {
        upgrader.SetPublicKey({});
    } else if (fault == QLatin1String("noversion")) {
        upgrader.SetVersionNumber({});
    } else if (fault == QLatin1String("notown")) {
        upgrader.SetAppDirOwn(false);
    } else if (fault.startsWith(QLatin1String("package"))) {
        // Configure() has just declared the folder the learner's own, so that is taken back before
        // it is marked as a package's.
        upgrader.SetAppDirOwn(false);
        upgrader.SetAppDirPackaged(true);
        if (fault == QLatin1String("package-same"))
            served = Sign(QStringLiteral("same"), InstalledVersion);
        else if (fault == QLatin1String("package-changed"))
            QVERIFY(WriteFile(info, ReadAll(info).replace("version 1.3.0.1", "version 1.3.0.2")));
    } else if (fault == QLatin1String("noinfo")) {
        QVERIFY(QFile::remove(info));
    } else if (fault == QLatin1String("nosig")) {
        QVERIFY(QFile::remove(signature));
    } else if (fault == QLatin1String("badsig")) {
        QVERIFY(CorruptMinisignSignature(signature));
    } else if (fault == QLatin1String("extraline")) {
        // The signature itself stays as it was; the added line alone has to be enough for a
        // refusal.
        QVERIFY(WriteFile(signature, ReadAll(signature) + "one more line\n"));
    } else if (fault == QLatin1String("changedinfo")) {
        // The edit keeps the file well-formed and its version higher than the installed one, so
        // the old signature is what no longer fits.
        QVERIFY(WriteFile(info, ReadAll(info).replace("version 1.3.0.1", "version 1.3.0.2")));
    } else if (fault == QLatin1String("otherkey")) {
        served = Sign(QStringLiteral("other"), NextVersion, {}, FOtherSecretKey);
    } else if (fault == QLatin1String("malformed")) {
        QVERIFY(SignInfo(served, "vostrel-update 1\nversion 1.3.0.1\nfile x\n"));
    } else if (fault == QLatin1String("same")) {
        served = Sign(QStringLiteral("same"), InstalledVersion);
    } else if (fault == QLatin1String("downgrade")) {
        served = Sign(QStringLiteral("old"), QStringLiteral("1.2.9.9"));
    } else if (fault == QLatin1String("siblinglink")) {
        // app/x leads to <parent>/app-data: its path begins with the program folder's, yet it
        // lies outside.
        QVERIFY(QDir().mkpath(FParent->filePath(QStringLiteral("app-data"))));
        QVERIFY(QFile::link(FParent->filePath(QStringLiteral("app-data")),
                            FAppDir + QStringLiteral("/x")));
        // Installed by plain path joining, x/evil.txt would go through the link into app-data.
        // That folder lies below FParent, so the final Tree() comparison would show the file.
        const QString payload = FParent->filePath(QStringLiteral("payload-x"));
        QVERIFY(WriteFile(payload + QStringLiteral("/x/evil.txt"), "outside\n"));
        served = Sign(QStringLiteral("x"), NextVersion, payload);
    } else if (fault == QLatin1String("cancelled")) {
        // The program's 300000 bytes make 30 chunks of 10000, so the cancel at the first reported
        // bytes comes with most of the file still to fetch.
        options.insert(QStringLiteral("chunkMs"), 100);
        options.insert(QStringLiteral("chunkBytes"), 10000);
        connect(&upgrader, &TacAutoUpgrader::Progress, &upgrader, [&upgrader](qint64 done) {
            if (done > 0)
                upgrader.Cancel();
        });
    } else if (fault == QLatin1String("cut")) {
        options.insert(QStringLiteral("cutAfter"), 100000);
    } else if (fault == QLatin1String("nofile")) {
        QVERIFY(QFile::remove(servedProgram));
    } else if (fault == QLatin1String("tampered")) {
        // Flips the lowest bit of byte 150000, turning an 'n' into an 'o' without changing the
        // length.
        QByteArray data = ReadAll(servedProgram);
        data[data.size() / 2] = char(data[data.size() / 2] ^ 0x01);
        QVERIFY(WriteFile(servedProgram, data));
    } else if (fault == QLatin1String("longer")) {
        QVERIFY(WriteFile(servedProgram, ReadAll(servedProgram) + "x"));
    } else if (fault == QLatin1String("shorter")) {
        QVERIFY(WriteFile(servedProgram, ReadAll(servedProgram).chopped(1)));
    }
    // The program's folder on a small file system of its own (root only): read-only, or with
    // room for bytes but not for one more file.
    QString mount;
    // Checks and skips leave the function early, so unmounting hangs on a guard. It is set up
    // before the mount and holds `mount` by reference: while that is empty, it does nothing.
    auto unmount = qScopeGuard([&] {
        if (!mount.isEmpty())
            Run(QStringLiteral("umount"), {mount});
    });
    if (fault == QLatin1String("readonly") || fault == QLatin1String("noinodes")) {
        if (::geteuid() != 0)
            QSKIP("mounting a file system needs root");
        mount = FParent->filePath(QStringLiteral("fs"));
        QVERIFY(QDir().mkpath(mount));
        const bool readOnly = fault == QLatin1String("readonly");
        // With nr_inodes=6, the root folder, app and vostrel take three, leaving three for
        // staging. The row expects them to run out at extras/readme.txt, while 64 MB leave plenty
        // of room for the bytes.
        QVERIFY(Run(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     readOnly ? QStringLiteral("size=64m") : QStringLiteral("size=64m,nr_inodes=6"),
                     QStringLiteral("tmpfs"), mount}));
        FAppDir = mount + QStringLiteral("/app");
        // The program has to be written before the remount, since nothing can be created
        // afterwards.
        QVERIFY(WriteFile(FAppDir + QStringLiteral("/vostrel"), "the installed program"));
        if (readOnly)
            QVERIFY(Run(QStringLiteral("mount"),
                        {QStringLiteral("-o"), QStringLiteral("remount,ro"), mount}));
        // Configure() was given the folder that init() made, so the mounted one has to be set
        // again.
        upgrader.SetAppDir(FAppDir);
    }
    bool madeInTheWay = false;
    if (fault == QLatin1String("installfail")) {
        // After the check, while downloading: a file named like the new folder "extras".
        connect(&upgrader, &TacAutoUpgrader::Progress, &upgrader, [&] {
            // Progress comes repeatedly; the flag makes the file once and later tells that it must
            // be removed again.
            if (!madeInTheWay)
                madeInTheWay = WriteFile(FAppDir + QStringLiteral("/extras"), "in the way");
        });
    }
    // Some branches sign a second time, so the result is checked again here.
    QVERIFY(!served.isEmpty());
    Serve(served, options);
    // Taken after the fault is in place and before the upgrader starts, so the comparison at the
    // end sees the upgrader's changes and not the test's.
    const auto before = Tree(FParent->path());

    QSignalSpy asks(&upgrader, &TacAutoUpgrader::UpgradeFound);
    QSignalSpy refused(&upgrader, &TacAutoUpgrader::Refused);
    QSignalSpy installed(&upgrader, &TacAutoUpgrader::Installed);
    // Connected after the spies, so the question is counted before it is answered. The answer is
    // given from inside the signal; "declined" is the one fault that says no.
    connect(&upgrader, &TacAutoUpgrader::UpgradeFound, &upgrader,
            [&upgrader, fault] { upgrader.Answer(fault != QLatin1String("declined")); });
    upgrader.CheckUpdate();
    QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, 20000);
    QCOMPARE(refused[0][0].value<TacAutoUpgrader::TRefusal>(), TacAutoUpgrader::TRefusal(reason));
    const QString seenDetail = refused[0][1].toString();
    QVERIFY2(detail.isEmpty() || seenDetail.startsWith(detail), qPrintable(seenDetail));
    QCOMPARE(asks.size(), asked ? 1 : 0);
    // Keeps the event loop running a little longer, so that a second refusal or a late install
    // would still be caught by the counts below.
    QTest::qWait(200);
    QCOMPARE(refused.size(), 1);
    QCOMPARE(installed.size(), 0);
    QVERIFY(!upgrader.RestartPending());
    // The file in the way was made after the snapshot by the test itself and would otherwise count
    // as a change.
    if (madeInTheWay)
        QVERIFY(QFile::remove(FAppDir + QStringLiteral("/extras")));
    // Nothing changed, and no staging folder is left.
    QCOMPARE(Tree(FParent->path()), before);
}

// Follows one update through question, download, install and close request, then checks the files
// on disk.
void TestAutoUpgrader::installsASignedHigherVersion() {
    const QString served = Sign(QStringLiteral("next"), NextVersion);
    QVERIFY(!served.isEmpty());
    // Chunks of 50000 bytes split the program into six, which gives the progress checks below
    // several reports to look at.
    Serve(served, {{"chunkMs", 20}, {"chunkBytes", 50000}});
    TacAutoUpgrader upgrader;
    Configure(upgrader);
    QSignalSpy asks(&upgrader, &TacAutoUpgrader::UpgradeFound);
    QSignalSpy progress(&upgrader, &TacAutoUpgrader::Progress);
    QSignalSpy installing(&upgrader, &TacAutoUpgrader::Installing);
    QSignalSpy installed(&upgrader, &TacAutoUpgrader::Installed);
    QSignalSpy closing(&upgrader, &TacAutoUpgrader::CloseRequested);
    QSignalSpy refused(&upgrader, &TacAutoUpgrader::Refused);
    bool endSeen = false;
    upgrader.OnEndUpgrade = [&](QObject*, bool&) { endSeen = true; };
    upgrader.CheckUpdate();
    // wait() sees only a signal that comes after it starts, so this relies on CheckUpdate()
    // returning before the offer is found.
    QVERIFY(asks.wait(10000));
    QCOMPARE(asks[0][0].toString(), NextVersion);
    QCOMPARE(asks[0][1].toString(), InstalledVersion);
    QVERIFY(progress.isEmpty()); // nothing is fetched before the answer
    upgrader.Answer(true);
    // The close request is awaited as the last step; Installing, Installed and OnEndUpgrade must
    // have come by then, as they are checked without further waiting.
    QTRY_COMPARE_WITH_TIMEOUT(closing.size(), 1, 20000);
    QVERIFY2(refused.isEmpty(), refused.isEmpty() ? "" : qPrintable(refused[0][1].toString()));
    QCOMPARE(installing.size(), 1);
    QCOMPARE(installed.size(), 1);
    QCOMPARE(installed[0][0].toString(), NextVersion);
    QVERIFY(endSeen);
    QVERIFY(upgrader.RestartPending());
    QCOMPARE(upgrader.RestartArguments(), QStringList{QStringLiteral("/silent")});
    // The progress rose to the whole size, file by file.
    QVERIFY(progress.size() > 3);
    const qint64 total = 300000 + 16;
    QCOMPARE(progress.last()[0].toLongLong(), total);
    QCOMPARE(progress.last()[1].toLongLong(), total);
    QCOMPARE(progress.last()[3].toInt(), 2);
    // Equal neighbours are allowed; a count that started again at zero for the second file would
    // fail.
    for (qsizetype i = 1; i < progress.size(); ++i)
        QVERIFY(progress[i][0].toLongLong() >= progress[i - 1][0].toLongLong());
    QCOMPARE(ReadAll(FAppDir + QStringLiteral("/vostrel")), QByteArray(300000, 'n'));
    QVERIFY(QFileInfo(FAppDir + QStringLiteral("/vostrel")).permissions() & QFile::ExeOwner);
    QCOMPARE(ReadAll(FAppDir + QStringLiteral("/extras/readme.txt")),
             QByteArray("Vostrel 1.3.0.1\n"));
    // Staging folders are looked for beside the program's folder; without the Hidden filter a name
    // with a leading dot would not be listed.
    QCOMPARE(QDir(FParent->path())
                 .entryList({QStringLiteral(".app.update-*")}, QDir::AllEntries | QDir::Hidden),
             QStringList());
}

// The free space of the program's file system is checked before anything is asked or fetched:
// a small file system of its own holds the program's folder.
void TestAutoUpgrader::shortOfFreeSpace_data() {
    QTest::addColumn<QString>("size");
    QTest::addColumn<bool>("refused");
    // The update needs 300016 bytes, which 8 MB would hold easily, so this refusal comes from the
    // margin on top of the files.
    QTest::newRow("short of the margin") << "8m" << true;
    QTest::newRow("room for the files and the margin") << "24m" << false;
}

void TestAutoUpgrader::shortOfFreeSpace() {
    QFETCH(QString, size);
    QFETCH(bool, refused);
    if (::geteuid() != 0)
        QSKIP("mounting a file system needs root");
    const QString mount = FParent->filePath(QStringLiteral("fs"));
    QVERIFY(QDir().mkpath(mount));
    QVERIFY(Run(QStringLiteral("mount"),
                {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                 QStringLiteral("size=") + size, QStringLiteral("tmpfs"), mount}));
    // Set up after the mount has succeeded, so it needs no test for whether there is something to
    // unmount.
    auto unmount = qScopeGuard([&] { Run(QStringLiteral("umount"), {mount}); });
    // Only the program's folder moves to the small file system. Sign() still writes below FParent
    // outside the mount, so the served files take no space from it.
    FAppDir = mount + QStringLiteral("/app");
    QVERIFY(WriteFile(FAppDir + QStringLiteral("/vostrel"), "the installed program"));
    const QString served = Sign(QStringLiteral("next"), NextVersion);
    QVERIFY(!served.isEmpty());
    Serve(served);
    TacAutoUpgrader upgrader;
    Configure(upgrader);
    QSignalSpy asks(&upgrader, &TacAutoUpgrader::UpgradeFound);
    QSignalSpy refusals(&upgrader, &TacAutoUpgrader::Refused);
    upgrader.CheckUpdate();
    // Either signal ends the wait. Nobody answers the question here, so in the roomy case the
    // upgrader is still waiting for its answer when the test ends.
    QTRY_VERIFY_WITH_TIMEOUT(!asks.isEmpty() || !refusals.isEmpty(), 10000);
    if (refused) {
        QCOMPARE(refusals.size(), 1);
        QCOMPARE(refusals[0][0].value<TacAutoUpgrader::TRefusal>(), TacAutoUpgrader::urNoSpace);
        QCOMPARE(asks.size(), 0);
    } else {
        QCOMPARE(refusals.size(), 0);
        QCOMPARE(asks.size(), 1);
    }
}

// The tests need an event loop for signals and timeouts, but no display.
QTEST_GUILESS_MAIN(TestAutoUpgrader)
#include "tst_autoupgrader.moc"
