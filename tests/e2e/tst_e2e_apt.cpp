// A packaged install stays up to date through the publisher's apt repository: two release
// builds of the package (1.3.0.0 and 1.3.0.1) with the repository's address at the dev service,
// published with tools/apt-publish, installed and upgraded by apt-get through the source entry
// the package itself installs. A repository signed by another key, or an InRelease changed after
// signing, is refused and leaves the installed version. The installed program asks nothing when
// the update information announces the next version and logs that the package updater brings it.
//
// The test installs a system package: it runs as root only, one run on the machine at a time
// (a lock), and never when the machine has the package or its files already. Its apt runs read
// only the source entry under test and keep their lists and caches in the test's scratch folder,
// so the machine's own sources and lists are not touched; the package, its entry and its key go
// again at the end, also when the test fails midway.
#include "tests/e2e/E2eSteps.h"
#include "tests/support/TestFiles.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace e2e;

namespace {

const QString SourceEntry = QStringLiteral("/etc/apt/sources.list.d/vostrel.sources");
const QString Keyring = QStringLiteral("/etc/apt/keyrings/vostrel-archive-keyring.gpg");
const QString QuestionName = QStringLiteral("^Vostrel 升级$");
const QString FirstVersion = QStringLiteral("1.3.0.0");
const QString NextVersion = QStringLiteral("1.3.0.1");

struct TRun {
    int Code = -1;
    QString Output;
};

TRun Run(const QString& program, const QStringList& args, int ms = 240000,
         const QString& dir = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!dir.isEmpty())
        process.setWorkingDirectory(dir);
    process.start(program, args);
    TRun run;
    if (!process.waitForFinished(ms)) {
        process.kill();
        process.waitForFinished(5000);
        run.Output = QStringLiteral("timed out: ") + program + u' ' + args.join(u' ');
        return run;
    }
    run.Output = QString::fromUtf8(process.readAll());
    run.Code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    return run;
}

// The package's state as dpkg has it: "" when dpkg knows nothing of it, else its status and
// version ("install ok installed 1.3.0.0", "deinstall ok config-files 1.3.0.0").
QString PackageState() {
    const TRun query = Run(QStringLiteral("dpkg-query"),
                           {QStringLiteral("-W"), QStringLiteral("-f=${Status} ${Version}"),
                            QStringLiteral("vostrel")});
    const QString state = query.Output.trimmed();
    return query.Code == 0 && !state.contains(QLatin1String("not-installed")) ? state : QString();
}

QString InstalledVersion() {
    const QString state = PackageState();
    return state.startsWith(QLatin1String("install ok installed ")) ? state.section(u' ', 3)
                                                                    : QString();
}

// Where the machine-wide lock lies, and the mark that a run installed the package (gone again
// when it purged it): a mark found under the lock is what a killed run left.
QString LockPath(const char* name) {
    return (QFileInfo(QStringLiteral("/run/lock")).isDir() ? QStringLiteral("/run/lock/")
                                                           : QStringLiteral("/tmp/")) +
           QLatin1String(name);
}
const QString InstalledMark = LockPath("vostrel-e2e-apt.installed");

// One run of this test on the machine at a time: it installs a system package.
class TMachineLock {
public:
    bool Take(int ms) {
        FFd = ::open(QFile::encodeName(LockPath("vostrel-e2e-apt.lock")).constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (FFd < 0)
            return false;
        QDeadlineTimer deadline(ms);
        while (::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(500);
        }
        return true;
    }
    ~TMachineLock() {
        if (FFd >= 0)
            ::close(FFd); // also gives up the lock
    }

private:
    int FFd = -1;
};

// apt-get and apt-cache as the test runs them: only the source list given (no other source of
// the machine), lists, caches and the auto-installed marks in the scratch folder, the dpkg lock
// waited for, the dev service reached directly.
class TApt {
public:
    explicit TApt(const QString& scratch) : FScratch(scratch) {
        QDir().mkpath(FScratch + QStringLiteral("/lists/partial"));
        QDir().mkpath(FScratch + QStringLiteral("/cache/archives/partial"));
        QDir().mkpath(FScratch + QStringLiteral("/no-parts"));
    }
    // The source list the next runs read: one deb822 file.
    void UseSources(const QString& file) { FSources = file; }

    TRun Get(const QStringList& args) const {
        return Run(QStringLiteral("apt-get"), Options() + QStringList{QStringLiteral("-y")} + args);
    }
    TRun Cache(const QStringList& args) const {
        return Run(QStringLiteral("apt-cache"), Options() + args);
    }

private:
    QStringList Options() const {
        const std::pair<const char*, QString> options[] = {
            {"Dir::Etc::sourcelist", FSources},
            {"Dir::Etc::sourceparts", FScratch + QStringLiteral("/no-parts")},
            {"Dir::State::lists", FScratch + QStringLiteral("/lists")},
            {"Dir::State::extended_states", FScratch + QStringLiteral("/extended_states")},
            {"Dir::Cache", FScratch + QStringLiteral("/cache")},
            {"DPkg::Lock::Timeout", QStringLiteral("120")},
            {"Acquire::http::Proxy::127.0.0.1", QStringLiteral("DIRECT")},
            {"Acquire::Retries", QStringLiteral("0")},
        };
        QStringList list;
        for (const auto& [name, value] : options)
            list << QStringLiteral("-o") << QLatin1String(name) + u'=' + value;
        return list;
    }

    QString FScratch;
    QString FSources;
};

// The package purged, its entry and key gone, and the mark with them.
void RestoreMachine(const TApt& apt) {
    if (!PackageState().isEmpty()) {
        const TRun purge = apt.Get({QStringLiteral("purge"), QStringLiteral("vostrel")});
        if (purge.Code != 0)
            qWarning("purging the package failed: %s", qPrintable(purge.Output));
    }
    QFile::remove(SourceEntry);
    QFile::remove(Keyring);
    if (PackageState().isEmpty())
        QFile::remove(InstalledMark);
}

// Whatever happens in the test once it installs.
struct TMachineRestore {
    const TApt* Apt = nullptr;
    ~TMachineRestore() { RestoreMachine(*Apt); }
};

QString Text(const QString& path) {
    return QString::fromUtf8(ReadAll(path));
}

} // namespace

class TestE2eApt : public QObject {
    Q_OBJECT
private slots:
    void packageInstallsAndUpgradesThroughItsOwnSignedRepository();

private:
    bool BuildPackage(const QString& version, QString* deb);
    bool Publish(const QString& key, const QString& repo, const QStringList& debs);
    bool ServeRepository(const QString& repo);

    TE2eDesktop* FDesktop = nullptr;
    QString FWork, FBuild, FAptKeys, FUpdateKey;
};

bool TestE2eApt::BuildPackage(const QString& version, QString* deb) {
    const QString host = QStringLiteral("127.0.0.1:%1").arg(FDesktop->ServicePort());
    const QStringList settings{QStringLiteral("-DCMAKE_BUILD_TYPE=Release"),
                               QStringLiteral("-DVOSTREL_TESTS=OFF"),
                               QStringLiteral("-DVOSTREL_BENCH=OFF"),
                               QStringLiteral("-DVOSTREL_DEVSERVICE=OFF"),
                               QStringLiteral("-DVOSTREL_DEBIAN_BUILD_FLAGS=ON"),
                               QStringLiteral("-DVOSTREL_VERSION=") + version,
                               QStringLiteral("-DVOSTREL_SITE_HOST=") + host,
                               QStringLiteral("-DVOSTREL_CLIENT_HOST=") + host,
                               QStringLiteral("-DVOSTREL_IMAGE_HOST=") + host,
                               QStringLiteral("-DVOSTREL_DATA_HOST=") + host,
                               QStringLiteral("-DVOSTREL_UPDATE_PUBLIC_KEY=") + FUpdateKey,
                               QStringLiteral("-DVOSTREL_APT_REPOSITORY=http://") + host +
                                   QStringLiteral("/apt"),
                               QStringLiteral("-DVOSTREL_APT_KEYRING=") + FAptKeys +
                                   QStringLiteral("/vostrel-archive-keyring.gpg")};
    const TRun configure = Run(QStringLiteral("cmake"),
                               QStringList{QStringLiteral("-S"), QStringLiteral(VOSTREL_SOURCE_DIR),
                                           QStringLiteral("-B"), FBuild, QStringLiteral("-G"),
                                           QStringLiteral("Ninja")} +
                                   settings);
    if (!QTest::qVerify(configure.Code == 0, "configure", qPrintable(configure.Output), __FILE__,
                        __LINE__))
        return false;
    // The machine is shared with other builds and tests: a few jobs only.
    const int jobs = qBound(2, QThread::idealThreadCount() / 2, 5);
    const TRun build = Run(QStringLiteral("cmake"),
                           {QStringLiteral("--build"), FBuild, QStringLiteral("--target"),
                            QStringLiteral("vostrel"), QStringLiteral("vostrel_package_docs"),
                            QStringLiteral("-j"), QString::number(jobs)},
                           400000);
    if (!QTest::qVerify(build.Code == 0, "build", qPrintable(build.Output.right(4000)), __FILE__,
                        __LINE__))
        return false;
    const QString out = FWork + QStringLiteral("/packages-") + version;
    const TRun pack = Run(QStringLiteral("cpack"),
                          {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out},
                          240000, FBuild);
    if (!QTest::qVerify(pack.Code == 0, "cpack", qPrintable(pack.Output), __FILE__, __LINE__))
        return false;
    const QStringList debs = QDir(out).entryList({QStringLiteral("vostrel_*.deb")});
    if (!QTest::qCompare(debs.size(), 1, "debs", "1", __FILE__, __LINE__))
        return false;
    *deb = out + u'/' + debs.first();
    const TRun field = Run(QStringLiteral("dpkg-deb"),
                           {QStringLiteral("--field"), *deb, QStringLiteral("Version")});
    return QTest::qCompare(field.Output.trimmed(), version, "version", "expected", __FILE__,
                           __LINE__);
}

bool TestE2eApt::Publish(const QString& key, const QString& repo, const QStringList& debs) {
    const TRun published = Run(QStringLiteral(VOSTREL_SOURCE_DIR "/tools/apt-publish"),
                               QStringList{QStringLiteral("publish"), QStringLiteral("--key"), key,
                                           QStringLiteral("--out"), repo} +
                                   debs);
    return QTest::qVerify(published.Code == 0, "publish", qPrintable(published.Output), __FILE__,
                          __LINE__);
}

bool TestE2eApt::ServeRepository(const QString& repo) {
    const QByteArray config =
        FDesktop->Control(QStringLiteral("/_dev/apt/config"),
                          QJsonDocument(QJsonObject{{"dir", repo}}).toJson(QJsonDocument::Compact));
    return QTest::qCompare(
        QJsonDocument::fromJson(config).object().value(QStringLiteral("dir")).toString(), repo,
        "served", "repo", __FILE__, __LINE__);
}

void TestE2eApt::packageInstallsAndUpgradesThroughItsOwnSignedRepository() {
    if (::geteuid() != 0)
        QSKIP("installing a system package needs root");
    for (const char* tool : {"apt-get", "apt-cache", "dpkg", "dpkg-deb", "apt-ftparchive", "gpg",
                             "lintian", "cpack", "minisign"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/setup-deps)")
                                 .arg(QLatin1String(tool))));
    TMachineLock lock;
    if (!lock.Take(180000))
        QSKIP("another run of this test holds the machine's package install");
    if (QFileInfo::exists(InstalledMark)) {
        qWarning("a killed run of this test left the package installed: purging it first");
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        RestoreMachine(TApt(scratch.path()));
        QVERIFY2(!QFileInfo::exists(InstalledMark), "the package left by a killed run stays");
    }
    if (!PackageState().isEmpty() || QFileInfo::exists(SourceEntry) || QFileInfo::exists(Keyring))
        QSKIP("this machine has the vostrel package or its apt files already; the test would "
              "replace them");

    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    FDesktop = &desktop;
    // apt downloads as its own user, who must reach the lists and keys below.
    FWork = desktop.ScratchPath(QStringLiteral("apt"));
    QVERIFY(QDir().mkpath(FWork));
    for (const QString& dir : {desktop.ScratchPath(QString()), FWork})
        QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadGroup | QFile::ExeGroup |
                                               QFile::ReadOther | QFile::ExeOther));
    FBuild = FWork + QStringLiteral("/build");

    // The keys: the repository's (and another), and the update information's.
    FAptKeys = FWork + QStringLiteral("/keys");
    const QString otherKeys = FWork + QStringLiteral("/other-keys");
    const QString publish = QStringLiteral(VOSTREL_SOURCE_DIR "/tools/apt-publish");
    for (const QString& keys : {FAptKeys, otherKeys}) {
        const TRun made = Run(publish, {QStringLiteral("new-key"), keys});
        QVERIFY2(made.Code == 0, qPrintable(made.Output));
    }
    const TRun updateKey = Run(QStringLiteral(VOSTREL_E2E_UPDATE_SIGN),
                               {QStringLiteral("new-key"), FWork + QStringLiteral("/update-key")});
    QVERIFY2(updateKey.Code == 0, qPrintable(updateKey.Output));
    FUpdateKey = updateKey.Output.trimmed();

    // Two release builds of the package, the repository at the dev service.
    QString firstDeb, nextDeb;
    QVERIFY(BuildPackage(FirstVersion, &firstDeb));
    QVERIFY(BuildPackage(NextVersion, &nextDeb));
    for (const QString& deb : {firstDeb, nextDeb}) {
        const TRun lintian = Run(QStringLiteral("lintian"), {deb});
        QVERIFY2(lintian.Code == 0, qPrintable(lintian.Output));
        QVERIFY2(!lintian.Output.contains(QRegularExpression(QStringLiteral("(^|\n)[EW]: "))),
                 qPrintable(lintian.Output));
    }

    // The package's own source entry: the repository of the build setting, signed by its key.
    const QString address = QStringLiteral("http://127.0.0.1:%1/apt").arg(desktop.ServicePort());
    const QString entry = QStringLiteral("Types: deb\nURIs: ") + address +
                          QStringLiteral("\nSuites: stable\nComponents: main\nSigned-By: ") +
                          Keyring + u'\n';
    const TRun packed =
        Run(QStringLiteral("sh"), {QStringLiteral("-c"),
                                   QStringLiteral("dpkg-deb --fsys-tarfile \"$0\" | tar -xO "
                                                  ".%1")
                                       .arg(SourceEntry),
                                   firstDeb});
    QCOMPARE(packed.Output, entry);

    const QString goodRepo = FWork + QStringLiteral("/repo");
    QVERIFY(Publish(FAptKeys, goodRepo, {firstDeb}));
    QVERIFY(ServeRepository(goodRepo));

    TApt apt(FWork + QStringLiteral("/apt-state"));
    QVERIFY(WriteFile(InstalledMark, "vostrel\n"));
    TMachineRestore restore{&apt};
    // The first install: the package's entry with the publisher's key as the learner fetched
    // it (the package brings its own copy).
    const QString bootstrap = FWork + QStringLiteral("/bootstrap.sources");
    QVERIFY(WriteFile(
        bootstrap, QString(entry)
                       .replace(Keyring, FAptKeys + QStringLiteral("/vostrel-archive-keyring.gpg"))
                       .toUtf8()));
    apt.UseSources(bootstrap);
    TRun step = apt.Get({QStringLiteral("update")});
    QVERIFY2(step.Code == 0 && !step.Output.contains(QLatin1String("W: ")),
             qPrintable(step.Output));
    step = apt.Get({QStringLiteral("install"), QStringLiteral("vostrel")});
    QVERIFY2(step.Code == 0, qPrintable(step.Output));
    QCOMPARE(InstalledVersion(), FirstVersion);
    QCOMPARE(Text(SourceEntry), entry);
    QCOMPARE(ReadAll(Keyring), ReadAll(FAptKeys + QStringLiteral("/vostrel-archive-keyring.gpg")));
    const TRun conffiles =
        Run(QStringLiteral("dpkg-query"),
            {QStringLiteral("-W"), QStringLiteral("-f=${Conffiles}"), QStringLiteral("vostrel")});
    QVERIFY2(conffiles.Output.contains(SourceEntry + u' ') &&
                 conffiles.Output.contains(Keyring + u' '),
             qPrintable(conffiles.Output));

    // From now on apt reads the entry the package installed, and nothing else.
    apt.UseSources(SourceEntry);

    // The installed program: the update information announces the next version; it asks
    // nothing, downloads nothing, and its log says where the version comes from.
    const QString updateDir = FWork + QStringLiteral("/update");
    const QString payload = FWork + QStringLiteral("/update-payload");
    QVERIFY(WriteFile(payload + QStringLiteral("/vostrel"), "the next program\n"));
    const TRun signedUpdate =
        Run(QStringLiteral(VOSTREL_E2E_UPDATE_SIGN),
            {QStringLiteral("sign"), QStringLiteral("--key"),
             FWork + QStringLiteral("/update-key/update.key"), QStringLiteral("--version"),
             NextVersion, QStringLiteral("--from"), payload, QStringLiteral("--out"), updateDir});
    QVERIFY2(signedUpdate.Code == 0, qPrintable(signedUpdate.Output));
    desktop.Control(QStringLiteral("/_dev/update/config"),
                    QJsonDocument(QJsonObject{{"reset", true}, {"dir", updateDir}})
                        .toJson(QJsonDocument::Compact));
    desktop.Control(QStringLiteral("/_dev/update/requests"), QByteArray("{}"));
    // The program runs as an ordinary user in a user namespace where that user is mapped onto
    // root, the folder's owner: the folder is made read-only, as /usr/lib is for a learner
    // (the upgrade below gives it back its mode).
    const QString appDir = QStringLiteral("/usr/lib/vostrel");
    const auto folderMode = QFileInfo(appDir).permissions();
    struct TModeBack {
        QString Dir;
        QFileDevice::Permissions Mode;
        ~TModeBack() { QFile::setPermissions(Dir, Mode); }
    } modeBack{appDir, folderMode};
    QVERIFY(QFile::setPermissions(appDir, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                              QFile::ExeGroup | QFile::ReadOther |
                                              QFile::ExeOther));
    const QString log = FWork + QStringLiteral("/program-stderr.log");
    desktop.SetAppErrorFile(log);
    QProcess* program = desktop.StartProgram(QStringLiteral("/usr/bin/vostrel"));
    const qulonglong dialog = desktop.WaitWindow(LoginDialogName, 60000);
    QVERIFY2(dialog != 0, qPrintable(Text(log)));
    const qulonglong main = LogInToMainWindow(desktop, dialog);
    QVERIFY2(main != 0, qPrintable(Text(log)));
    const QString said = QStringLiteral("version 1.3.0.1 is out; this copy came from a system "
                                        "package, so the system's package updater (apt) installs "
                                        "it");
    QTRY_VERIFY2_WITH_TIMEOUT(Text(log).contains(said), qPrintable(Text(log)), 30000);
    QVERIFY(!desktop.WindowVisible(QuestionName));
    const QJsonArray asked =
        QJsonDocument::fromJson(desktop.Control(QStringLiteral("/_dev/update/requests"))).array();
    QStringList kinds;
    for (const QJsonValue& request : asked)
        kinds << request.toObject().value(QStringLiteral("kind")).toString();
    QCOMPARE(kinds, (QStringList{QStringLiteral("info"), QStringLiteral("signature")}));
    desktop.Screenshot(QStringLiteral("apt-installed-main-window"), main);
    QCOMPARE(Terminate(program), 0);
    QVERIFY(QFile::setPermissions(appDir, folderMode));

    // The next version signed by another key: apt refuses the repository and keeps what it had.
    const QString otherRepo = FWork + QStringLiteral("/repo-other-key");
    QVERIFY(Publish(otherKeys, otherRepo, {firstDeb, nextDeb}));
    QVERIFY(ServeRepository(otherRepo));
    step = apt.Get({QStringLiteral("update")});
    QVERIFY2(step.Output.contains(QLatin1String("NO_PUBKEY")), qPrintable(step.Output));
    // The machine's own apt reads the entry too while the package is in: a refused repository
    // is served only for as long as this one update.
    QVERIFY(ServeRepository(goodRepo));
    step = apt.Get(
        {QStringLiteral("install"), QStringLiteral("--only-upgrade"), QStringLiteral("vostrel")});
    QVERIFY2(step.Code == 0, qPrintable(step.Output));
    QCOMPARE(InstalledVersion(), FirstVersion);

    // The next version, rightly signed, but its InRelease changed after signing.
    const QString tamperedRepo = FWork + QStringLiteral("/repo-tampered");
    QVERIFY(Publish(FAptKeys, tamperedRepo, {firstDeb, nextDeb}));
    const QString inRelease = tamperedRepo + QStringLiteral("/dists/stable/InRelease");
    QByteArray signedText = ReadAll(inRelease);
    QVERIFY(signedText.contains("\nLabel: Vostrel\n"));
    QVERIFY(WriteFile(inRelease, signedText.replace("\nLabel: Vostrel\n", "\nLabel: Vostrek\n")));
    QVERIFY(ServeRepository(tamperedRepo));
    step = apt.Get({QStringLiteral("update")});
    QVERIFY2(step.Output.contains(QLatin1String("BADSIG")) ||
                 step.Output.contains(QLatin1String("signatures were invalid")),
             qPrintable(step.Output));
    QVERIFY(ServeRepository(goodRepo));
    step = apt.Get(
        {QStringLiteral("install"), QStringLiteral("--only-upgrade"), QStringLiteral("vostrel")});
    QVERIFY2(step.Code == 0, qPrintable(step.Output));
    QCOMPARE(InstalledVersion(), FirstVersion);

    // The next version in the repository: the system's updater brings it.
    QVERIFY(Publish(FAptKeys, goodRepo, {nextDeb}));
    QVERIFY(ServeRepository(goodRepo));
    step = apt.Get({QStringLiteral("update")});
    QVERIFY2(step.Code == 0 && !step.Output.contains(QLatin1String("W: ")),
             qPrintable(step.Output));
    step = apt.Get(
        {QStringLiteral("install"), QStringLiteral("--only-upgrade"), QStringLiteral("vostrel")});
    QVERIFY2(step.Code == 0, qPrintable(step.Output));
    QCOMPARE(InstalledVersion(), NextVersion);
    const TRun verify =
        Run(QStringLiteral("dpkg"), {QStringLiteral("--verify"), QStringLiteral("vostrel")});
    QVERIFY2(verify.Code == 0 && verify.Output.isEmpty(), qPrintable(verify.Output));
    QCOMPARE(Text(SourceEntry), entry);

    // Removed, the entry and its key stay as configuration; purged, they go.
    step = apt.Get({QStringLiteral("remove"), QStringLiteral("vostrel")});
    QVERIFY2(step.Code == 0, qPrintable(step.Output));
    QCOMPARE(PackageState(), QStringLiteral("deinstall ok config-files ") + NextVersion);
    QVERIFY(!QFileInfo::exists(QStringLiteral("/usr/lib/vostrel/vostrel")));
    QCOMPARE(Text(SourceEntry), entry);
    QVERIFY(QFileInfo::exists(Keyring));
    step = apt.Get({QStringLiteral("purge"), QStringLiteral("vostrel")});
    QVERIFY2(step.Code == 0, qPrintable(step.Output));
    QCOMPARE(PackageState(), QString());
    QVERIFY(!QFileInfo::exists(SourceEntry));
    QVERIFY(!QFileInfo::exists(Keyring));
}

QTEST_GUILESS_MAIN(TestE2eApt)
#include "tst_e2e_apt.moc"
