// Installing the program: the per-user script, `cmake --install` into a prefix, and the Debian
// package unpacked into a root whose program folder is read-only. Each installed program starts
// under Xvfb as its desktop entry says and must keep the learner's files where that kind of
// install puts them; uninstalling leaves only the learner's settings.
#include "tests/e2e/E2eSettings.h"
#include "tests/e2e/E2eSteps.h"
#include "tests/support/TestFiles.h"

#include "VostrelConfig.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <sqlite3.h>
#include <unistd.h>

using namespace e2e;

namespace {

const QString kNoticeId = QStringLiteral("INSTALL-1");

struct TRunResult {
    int Code = -1;
    QString Output;
};

TRunResult Run(const QString& program, const QStringList& args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
               int ms = 240000) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    TRunResult result;
    if (!process.waitForFinished(ms)) {
        process.kill();
        process.waitForFinished(2000);
        result.Output = QStringLiteral("timed out: ") + program;
        return result;
    }
    result.Output = QString::fromUtf8(process.readAll());
    result.Code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    return result;
}

// scripts/install of this build into the learner's own prefix.
// Under a umask that lets the group write, as some desktops set it: the installed folder must
// still be the learner's own.
TRunResult InstallForTheLearner(const QProcessEnvironment& env) {
    return Run(QStringLiteral("bash"),
               {QStringLiteral("-c"), QStringLiteral("umask 002 && exec \"$0\" --build-dir \"$1\""),
                QStringLiteral(VOSTREL_SOURCE_DIR "/scripts/install"),
                QStringLiteral(VOSTREL_BUILD_DIR)},
               env);
}

// What an install puts into its prefix, and nothing else; the Debian package also carries its
// copyright file, changelog and manual page, the per-user script its record of the folders it
// made.
QStringList Layout(bool package = false, bool script = false) {
    QStringList files{QStringLiteral("bin/vostrel"),
                      QStringLiteral("lib/vostrel/ad.jpg"),
                      QStringLiteral("lib/vostrel/vostrel"),
                      QStringLiteral("share/applications/vostrel.desktop"),
                      QStringLiteral("share/icons/hicolor/scalable/apps/vostrel.svg"),
                      QStringLiteral("share/metainfo/net.vostrel.client.metainfo.xml")};
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        files << QStringLiteral("share/icons/hicolor/%1x%1/apps/vostrel.png").arg(size);
    if (script)
        files << QStringLiteral("lib/vostrel/install-folders");
    if (package)
        files << QStringLiteral("share/doc/vostrel/changelog.gz")
              << QStringLiteral("share/doc/vostrel/copyright")
              << QStringLiteral("share/man/man1/vostrel.1.gz");
    files.sort();
    return files;
}

// The keys of a desktop entry's main group.
QMap<QString, QString> EntryKeys(const QString& path) {
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    bool main = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(u'['))
            main = line == QStringLiteral("[Desktop Entry]");
        else if (main && line.contains(u'='))
            keys.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    }
    return keys;
}

// The one argument of the Exec values we write: a double-quoted path, first unescaped as a
// string, then as a quoted argument; an empty result when it is not of that form.
QString ExecPath(const QString& exec) {
    QString text;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec[i] == u'\\' && i + 1 < exec.size()) {
            const QChar c = exec[++i];
            text += c == u's'   ? QChar(u' ')
                    : c == u'n' ? QChar(u'\n')
                    : c == u't' ? QChar(u'\t')
                                : c;
        } else {
            text += exec[i];
        }
    }
    if (text.size() < 2 || !text.startsWith(u'"') || !text.endsWith(u'"'))
        return {};
    QString path;
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        // A backslash takes the next character as it is; "%%" stands for "%".
        if (text[i] == u'\\' || text[i] == u'%')
            ++i;
        path += text[i];
    }
    return path;
}

// desktop-file-validate's verdict: empty when the entry passes without a word.
QString ValidateEntry(const QString& path) {
    const TRunResult r = Run(QStringLiteral("desktop-file-validate"), {path});
    return r.Code == 0 && r.Output.trimmed().isEmpty() ? QString()
                                                       : r.Output + u'#' + QString::number(r.Code);
}

// appstreamcli over an install's share folder: the metainfo, and that its desktop entry is there.
QString ValidateTree(const QString& root) {
    const TRunResult r = Run(QStringLiteral("appstreamcli"),
                             {QStringLiteral("validate-tree"), QStringLiteral("--no-net"), root});
    return r.Code == 0 ? QString() : r.Output;
}

int NoticeRows(const QString& store) {
    sqlite3* db = nullptr;
    int rows = -1;
    if (sqlite3_open_v2(store.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM SampleRecord", -1, &stmt, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            rows = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

// The window class the desktop matches with the entry's StartupWMClass and file name.
QString WindowClass(TE2eDesktop& desktop, qulonglong window) {
    const TRunResult r =
        Run(QStringLiteral("xprop"),
            {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_CLASS")},
            desktop.AppEnvironment(), 10000);
    return r.Output.section(u'=', 1).trimmed();
}

// What an install into `prefix` must hold: exactly its files, entries that pass the validators,
// and a menu entry that starts `exec`. Empty, or what is wrong.
QString CheckPrefix(const QString& prefix, const QString& exec, bool package = false,
                    bool script = false) {
    if (FilesUnder(prefix) != Layout(package, script))
        return QStringLiteral("files: ") + FilesUnder(prefix).join(u' ');
    const QString entry = prefix + QStringLiteral("/share/applications/vostrel.desktop");
    QString problem = ValidateEntry(entry) + ValidateTree(prefix);
    if (!problem.isEmpty())
        return problem;
    const QString named = ExecPath(EntryKeys(entry).value(QStringLiteral("Exec")));
    return named == exec ? QString() : QStringLiteral("Exec names ") + named;
}

// The autostart entry of a first run: the installed program, shown as Vostrel with its icon.
QString CheckAutostart(const QString& entry, const QString& appDir) {
    const auto keys = EntryKeys(entry);
    if (ExecPath(keys.value(QStringLiteral("Exec"))) != appDir + QStringLiteral("/vostrel") ||
        keys.value(QStringLiteral("TryExec")) != appDir + QStringLiteral("/vostrel") ||
        keys.value(QStringLiteral("Path")) != appDir + u'/' ||
        keys.value(QStringLiteral("Name")) != QStringLiteral("Vostrel") ||
        keys.value(QStringLiteral("Icon")) != QStringLiteral("vostrel"))
        return QStringLiteral("autostart entry: ") + QStringList(keys.values()).join(u' ');
    return ValidateEntry(entry);
}

// An entry's lines but those naming its program.
QList<QByteArray> OtherLines(const QByteArray& entry) {
    QList<QByteArray> lines;
    for (const QByteArray& line : entry.split('\n'))
        if (!line.startsWith("Exec=") && !line.startsWith("TryExec=") && !line.startsWith("Path="))
            lines << line;
    return lines;
}

// gnome-keyring on the test's private bus, unlocked, its files in the test's home: the
// credential store of a GNOME session. True once it takes a secret.
bool StartKeyring(TE2eDesktop& desktop) {
    const QProcessEnvironment env = desktop.AppEnvironment();
    QDir().mkpath(env.value(QStringLiteral("XDG_RUNTIME_DIR")));
    QFile::setPermissions(env.value(QStringLiteral("XDG_RUNTIME_DIR")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess keyring;
    keyring.setProcessEnvironment(env);
    keyring.start(QStringLiteral("gnome-keyring-daemon"),
                  {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!keyring.waitForStarted(10000))
        return false;
    keyring.write("keyring password of this run");
    keyring.closeWriteChannel();
    if (!keyring.waitForFinished(20000) || keyring.exitCode() != 0)
        return false;
    // Its login collection appears a moment after the unlock.
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral("secret-tool"),
                    {QStringLiteral("store"), QStringLiteral("--label=probe"),
                     QStringLiteral("vostrel-test-probe"), QStringLiteral("1")});
        probe.write("probe");
        probe.closeWriteChannel();
        if (probe.waitForFinished(10000) && probe.exitCode() == 0)
            return Run(QStringLiteral("secret-tool"),
                       {QStringLiteral("clear"), QStringLiteral("vostrel-test-probe"),
                        QStringLiteral("1")},
                       env)
                       .Code == 0;
        QTest::qWait(200);
    }
    return false;
}

// What the keyring holds for the program, as the learner would look for it.
QString KeyringEntries(TE2eDesktop& desktop) {
    const TRunResult found = Run(QStringLiteral("secret-tool"),
                                 {QStringLiteral("search"), QStringLiteral("--all"),
                                  QStringLiteral("server"), QStringLiteral("Vostrel")},
                                 desktop.AppEnvironment(), 30000);
    return found.Output.trimmed();
}

class TInstallScenario {
public:
    explicit TInstallScenario(TE2eDesktop& desktop) : FDesktop(desktop) {}

    QString Home() const { return Env(QStringLiteral("HOME")); }
    QString ConfigHome() const { return Env(QStringLiteral("XDG_CONFIG_HOME")); }
    QString DataHome() const { return Env(QStringLiteral("XDG_DATA_HOME")); }
    QString CacheHome() const { return Env(QStringLiteral("XDG_CACHE_HOME")); }
    QString AutostartEntry() const {
        return ConfigHome() + QStringLiteral("/autostart/vostrel.desktop");
    }

    // Starts `program`; as an ordinary user when asked and the test runs as root (for whom no
    // folder is read-only): in a user namespace where the test's user is uid 1000.
    QProcess* Start(const QString& program, bool asUser) {
        if (asUser && ::geteuid() == 0)
            return FDesktop.StartProgram(
                QStringLiteral("unshare"),
                {QStringLiteral("--user"), QStringLiteral("--map-user=1000"),
                 QStringLiteral("--map-group=1000"), QStringLiteral("--"), program});
        return FDesktop.StartProgram(program);
    }

    // The real installed program: its login dialog (the banner falls back to ad.jpg, as its
    // hosts are not here), its window class, the autostart entry of the first run, and the
    // dialog's exit, after which the settings are written.
    bool RunToLoginDialogAndExit(const QString& program, bool asUser, const QString& shot = {}) {
        QProcess* app = Start(program, asUser);
        const qulonglong dialog = FDesktop.WaitWindow(LoginDialogName, 60000);
        if (!QTest::qVerify(dialog != 0, "dialog", "the installed program shows no login dialog",
                            __FILE__, __LINE__))
            return false;
        if (!QTest::qCompare(WindowClass(FDesktop, dialog),
                             QStringLiteral("\"vostrel\", \"Vostrel\""), "class", "expected",
                             __FILE__, __LINE__))
            return false;
        QTest::qWait(1000);
        if (!shot.isEmpty())
            FDesktop.Screenshot(shot, dialog);
        ClickExitButton(FDesktop, dialog);
        return QTest::qCompare(ExitCode(app), 0, "exit", "0", __FILE__, __LINE__);
    }

    // The test build of the program (the same program with every host at the dev service) in
    // the installed program's place: log in, record a notice in the seen-notice store, end from
    // the tray menu.
    bool RunAgainstServiceAndExit(const QString& program, bool asUser, const QString& store,
                                  const QString& shotPrefix = {}) {
        QFile::remove(program);
        if (!QTest::qVerify(QFile::copy(QStringLiteral(VOSTREL_E2E_APP), program), "copy",
                            "cannot put the test build in place", __FILE__, __LINE__))
            return false;
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther);
        return RunTestBuild(program, asUser, store, shotPrefix);
    }

    bool RunTestBuild(const QString& program, bool asUser, const QString& store,
                      const QString& shotPrefix = {}) {
        FDesktop.Control(QStringLiteral("/_dev/bin/notices/clear"), QByteArray(""));
        FDesktop.Control(QStringLiteral("/_dev/bin/notices"),
                         QStringLiteral("{\"EventID\":\"%1\",\"EventTitle\":\"Install\","
                                        "\"EventContent\":\"installed\",\"EventUrl\":\"\"}")
                             .arg(kNoticeId)
                             .toUtf8());
        QProcess* app = Start(program, asUser);
        const qulonglong dialog = FDesktop.WaitWindow(LoginDialogName, 60000);
        if (!QTest::qVerify(dialog != 0, "dialog", "no login dialog", __FILE__, __LINE__))
            return false;
        const qulonglong main = LogInToMainWindow(FDesktop, dialog);
        if (!QTest::qVerify(main != 0, "main", "no main window after the login", __FILE__,
                            __LINE__))
            return false;
        // The notice check after the login records the notice as shown.
        QDeadlineTimer deadline(30000);
        while (NoticeRows(store) != 1 && !deadline.hasExpired())
            QTest::qWait(200);
        if (!QTest::qCompare(NoticeRows(store), 1, "rows", "1", __FILE__, __LINE__))
            return false;
        if (!shotPrefix.isEmpty()) {
            QTest::qWait(3000);
            FDesktop.Screenshot(shotPrefix + QStringLiteral("main-window"), main);
        }
        ChooseTrayExit(FDesktop);
        return QTest::qCompare(ExitCode(app), 0, "exit", "0", __FILE__, __LINE__);
    }

    // The user name the last login stored.
    static QString StoredUser(const QString& settings) {
        const QString path = QStringLiteral("\\login\\editusername.Text");
        return ReadSettings(settings, {path}, {}).value(path).toString();
    }

private:
    QString Env(const QString& name) const { return FDesktop.AppEnvironment().value(name); }
    TE2eDesktop& FDesktop;
};

} // namespace

class TestE2eInstall : public QObject {
    Q_OBJECT
private slots:
    void perUserScriptInstallsRunsAndUninstalls();
    void cmakeInstallIntoAPrefix();
    void debianPackageWithReadOnlyProgramFolder();
    void movedProgramFolderKeepsItsAutostart();
    void removalTakesTheFoldersItMade_data();
    void removalTakesTheFoldersItMade();
    void scriptSaysHowToStartItAndChecksTheFonts_data();
    void scriptSaysHowToStartItAndChecksTheFonts();
    void withoutDisplayItSaysSo_data();
    void withoutDisplayItSaysSo();
};

void TestE2eInstall::perUserScriptInstallsRunsAndUninstalls() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    TInstallScenario scenario(desktop);
    const QString prefix = scenario.Home() + QStringLiteral("/.local");
    // The learner's desktop has a keyring: the login's password goes there.
    QVERIFY(StartKeyring(desktop));

    const TRunResult install = InstallForTheLearner(desktop.AppEnvironment());
    QVERIFY2(install.Code == 0, qPrintable(install.Output));
    const QString exec = prefix + QStringLiteral("/bin/vostrel");
    QCOMPARE(CheckPrefix(prefix, exec, false, true), QString());
    QCOMPARE(QFileInfo(exec).canonicalFilePath(), prefix + QStringLiteral("/lib/vostrel/vostrel"));

    // The real program, started as the menu starts it, keeps its files beside itself.
    const QString appDir = prefix + QStringLiteral("/lib/vostrel");
    QVERIFY(scenario.RunToLoginDialogAndExit(exec, false, QStringLiteral("install-login-dialog")));
    QVERIFY(QFileInfo::exists(appDir + QStringLiteral("/config.ini")));
    QVERIFY(QFileInfo::exists(appDir + QStringLiteral("/vostrel.dat")));
    QVERIFY(!QFileInfo::exists(scenario.ConfigHome() + QStringLiteral("/vostrel")));
    QVERIFY(!QFileInfo::exists(scenario.DataHome() + QStringLiteral("/vostrel/vostrel.dat")));
    // Its first run made the autostart entry for the installed program, shown as Vostrel.
    QCOMPARE(CheckAutostart(scenario.AutostartEntry(), appDir), QString());

    // Against the dev service: a login, a notice recorded, the settings written, all beside it.
    QVERIFY(scenario.RunAgainstServiceAndExit(appDir + QStringLiteral("/vostrel"), false,
                                              appDir + QStringLiteral("/vostrel.dat"),
                                              QStringLiteral("install-")));
    QCOMPARE(TInstallScenario::StoredUser(appDir + QStringLiteral("/config.ini")),
             QStringLiteral("demo"));
    QVERIFY2(KeyringEntries(desktop).contains(QStringLiteral("attribute.user = demo")),
             qPrintable(KeyringEntries(desktop)));
    // Where the program's other files are (README.md names them): the banner's cache, the
    // browser's cache and profile, the web engine's own folder.
    const QStringList cached = FilesUnder(scenario.CacheHome());
    const QStringList data = FilesUnder(scenario.DataHome());
    qInfo().noquote() << "cache:" << cached.join(u' ') << "\ndata:" << data.join(u' ');
    QVERIFY2(!cached.filter(QRegularExpression(QStringLiteral("^Vostrel/webimage/"))).isEmpty(),
             qPrintable(cached.join(u' ')));
    QVERIFY2(!data.filter(QRegularExpression(QStringLiteral("^vostrel/browser/"))).isEmpty(),
             qPrintable(data.join(u' ')));
    QVERIFY2(!data.filter(QRegularExpression(QStringLiteral("^Vostrel/QtWebEngine/"))).isEmpty(),
             qPrintable(data.join(u' ')));

    // Uninstalling keeps the learner's settings and nothing else of the program.
    const TRunResult uninstall =
        Run(QStringLiteral(VOSTREL_SOURCE_DIR "/scripts/uninstall"), {}, desktop.AppEnvironment());
    QVERIFY2(uninstall.Code == 0, qPrintable(uninstall.Output));
    QStringList kept = FilesUnder(prefix);
    kept.removeAll(QStringLiteral("lib/vostrel/vostrel.log"));
    QCOMPARE(kept, (QStringList{QStringLiteral("lib/vostrel/config.ini"),
                                QStringLiteral("lib/vostrel/install-folders"),
                                QStringLiteral("lib/vostrel/vostrel.dat")}));
    QVERIFY(!QFileInfo::exists(scenario.AutostartEntry()));
    QVERIFY(!QFileInfo::exists(scenario.CacheHome() + QStringLiteral("/vostrel")));
    QVERIFY(!QFileInfo::exists(scenario.CacheHome() + QStringLiteral("/Vostrel")));
    // The browser's stored data (the site's cookies) belongs to the learner too.
    for (const QString& file : FilesUnder(scenario.DataHome() + QStringLiteral("/vostrel")))
        QVERIFY2(file.startsWith(QStringLiteral("browser/")), qPrintable(file));
    QCOMPARE(TInstallScenario::StoredUser(prefix + QStringLiteral("/lib/vostrel/config.ini")),
             QStringLiteral("demo"));
    QVERIFY(KeyringEntries(desktop).contains(QStringLiteral("attribute.user = demo")));

    // A new install finds them again; --purge then removes everything.
    QCOMPARE(InstallForTheLearner(desktop.AppEnvironment()).Code, 0);
    QVERIFY(FilesUnder(prefix).contains(QStringLiteral("lib/vostrel/config.ini")));
    const TRunResult purge = Run(QStringLiteral(VOSTREL_SOURCE_DIR "/scripts/uninstall"),
                                 {QStringLiteral("--purge")}, desktop.AppEnvironment());
    QVERIFY2(purge.Code == 0, qPrintable(purge.Output));
    QCOMPARE(FilesUnder(prefix), QStringList());
    // The saved password is gone from the keyring too.
    QCOMPARE(KeyringEntries(desktop), QString());
    QVERIFY(!QFileInfo::exists(scenario.DataHome() + QStringLiteral("/vostrel")));
    QVERIFY(!QFileInfo::exists(scenario.DataHome() + QStringLiteral("/Vostrel")));
}

void TestE2eInstall::cmakeInstallIntoAPrefix() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    TInstallScenario scenario(desktop);
    // Blanks and a dollar in the prefix: the entry's Exec must still start exactly the program.
    const QString prefix = scenario.Home() + QStringLiteral("/opt/my $prefix");
    const TRunResult install = Run(QStringLiteral("cmake"),
                                   {QStringLiteral("--install"), QStringLiteral(VOSTREL_BUILD_DIR),
                                    QStringLiteral("--prefix"), prefix});
    QVERIFY2(install.Code == 0, qPrintable(install.Output));
    const QString exec = prefix + QStringLiteral("/bin/vostrel");
    QCOMPARE(CheckPrefix(prefix, exec), QString());
    QCOMPARE(Run(QStringLiteral("cmp"), {QStringLiteral(VOSTREL_SOURCE_DIR "/app/ad.jpg"),
                                         prefix + QStringLiteral("/lib/vostrel/ad.jpg")})
                 .Code,
             0);

    const QString appDir = prefix + QStringLiteral("/lib/vostrel");
    QVERIFY(scenario.RunToLoginDialogAndExit(exec, false));
    QCOMPARE(FilesUnder(appDir),
             (QStringList{QStringLiteral("ad.jpg"), QStringLiteral("config.ini"),
                          QStringLiteral("vostrel"), QStringLiteral("vostrel.dat")}));
    QVERIFY(!QFileInfo::exists(scenario.ConfigHome() + QStringLiteral("/vostrel")));
}

void TestE2eInstall::debianPackageWithReadOnlyProgramFolder() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    TInstallScenario scenario(desktop);
    QTemporaryDir work;
    QVERIFY(work.isValid());

    const TRunResult pack =
        Run(QStringLiteral("cpack"),
            {QStringLiteral("--config"), QStringLiteral(VOSTREL_BUILD_DIR "/CPackConfig.cmake"),
             QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"),
             work.filePath(QStringLiteral("pkg"))});
    QVERIFY2(pack.Code == 0, qPrintable(pack.Output));
    const QStringList debs =
        QDir(work.filePath(QStringLiteral("pkg"))).entryList({QStringLiteral("vostrel_*.deb")});
    const QString arch =
        Run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).Output.trimmed();
    QCOMPARE(debs, QStringList{QStringLiteral("vostrel_" VOSTREL_VERSION_TEXT "_") + arch +
                               QStringLiteral(".deb")});
    const QString deb = work.filePath(QStringLiteral("pkg/")) + debs.first();

    // Its dependencies come from the binary (the web engine brings its helper and libqt6gui6
    // the X11 platform plugin), plus Wayland's platform plugin, a font for Chinese text and
    // Qt's Chinese texts.
    const TRunResult depends = Run(QStringLiteral("dpkg-deb"),
                                   {QStringLiteral("--field"), deb, QStringLiteral("Depends")});
    QCOMPARE(depends.Code, 0);
    for (const char* package :
         {"libqt6core6", "libqt6webenginewidgets6", "libsqlite3-0", "libqt6keychain1",
          "libqt6webenginecore6-bin", "libqt6gui6", "qt6-wayland",
          "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei", "qt6-translations-l10n"})
        QVERIFY2(depends.Output.contains(QLatin1String(package)), qPrintable(depends.Output));
    QVERIFY2(!depends.Output.contains(QLatin1String("qt6-qpa-plugins")),
             qPrintable(depends.Output));

    // Debian's own checker finds no error and no warning.
    const TRunResult lintian = Run(QStringLiteral("lintian"), {deb});
    QVERIFY2(lintian.Code == 0, qPrintable(lintian.Output));
    const QStringList tags =
        lintian.Output.split(u'\n').filter(QRegularExpression(QStringLiteral("^[EW]: ")));
    QVERIFY2(tags.isEmpty(), qPrintable(lintian.Output));

    const QString root = work.filePath(QStringLiteral("root"));
    const TRunResult unpack = Run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root});
    QVERIFY2(unpack.Code == 0, qPrintable(unpack.Output));
    // A build without an apt repository's address: no source entry, no key, no conffiles.
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("usr")});
    const TRunResult control =
        Run(QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("dpkg-deb --ctrl-tarfile \"$0\" | tar -t"), deb});
    QCOMPARE(control.Code, 0);
    QVERIFY2(!control.Output.contains(QLatin1String("conffiles")), qPrintable(control.Output));
    QVERIFY2(control.Output.contains(QLatin1String("./control")), qPrintable(control.Output));
    QCOMPARE(CheckPrefix(root + QStringLiteral("/usr"), QStringLiteral("/usr/bin/vostrel"), true),
             QString());

    // The program folder as a system-wide install has it: not writable by the learner. Root
    // may write anywhere, so as root the program runs as an ordinary user.
    if (::geteuid() == 0) {
        const TRunResult probe = Run(QStringLiteral("unshare"),
                                     {QStringLiteral("--user"), QStringLiteral("--map-user=1000"),
                                      QStringLiteral("--map-group=1000"), QStringLiteral("true")});
        QVERIFY2(probe.Code == 0, qPrintable(QStringLiteral("no user namespace for the run as an "
                                                            "ordinary user: ") +
                                             probe.Output));
    }
    const QString appDir = root + QStringLiteral("/usr/lib/vostrel");
    const auto readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(appDir, readOnly));
    // Writable again at the end, whatever happened, so that the scratch folder can go.
    struct TWritableAgain {
        QString Dir;
        ~TWritableAgain() {
            QFile::setPermissions(Dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    } writableAgain{appDir};
    const QString program = root + QStringLiteral("/usr/bin/vostrel");
    const QString settings = scenario.ConfigHome() + QStringLiteral("/vostrel/config.ini");
    const QString store = scenario.DataHome() + QStringLiteral("/vostrel/vostrel.dat");
    QVERIFY(scenario.RunToLoginDialogAndExit(program, true));
    QCOMPARE(FilesUnder(appDir),
             (QStringList{QStringLiteral("ad.jpg"), QStringLiteral("vostrel")}));
    QVERIFY(QFileInfo::exists(settings));
    QVERIFY(QFileInfo::exists(store));
    QCOMPARE(CheckAutostart(scenario.AutostartEntry(), appDir), QString());

    // Against the dev service, with the folder read-only again: the login's fields and the
    // seen notice reach the XDG folders.
    QVERIFY(QFile::setPermissions(appDir, readOnly | QFile::WriteOwner));
    QFile::remove(appDir + QStringLiteral("/vostrel"));
    QVERIFY(QFile::copy(QStringLiteral(VOSTREL_E2E_APP), appDir + QStringLiteral("/vostrel")));
    QVERIFY(QFile::setPermissions(appDir + QStringLiteral("/vostrel"), readOnly));
    QVERIFY(QFile::setPermissions(appDir, readOnly));
    QVERIFY(scenario.RunTestBuild(program, true, store));
    QCOMPARE(FilesUnder(appDir),
             (QStringList{QStringLiteral("ad.jpg"), QStringLiteral("vostrel")}));
    QCOMPARE(TInstallScenario::StoredUser(settings), QStringLiteral("demo"));

    // The package removed with the autostart entry on: the entry stays in the home folder, and
    // its TryExec lets desktops skip it. A per-user install then takes it over at its first run,
    // with the entry's own lines (a name given by hand) kept.
    const QString entry = scenario.AutostartEntry();
    QVERIFY(QFile::setPermissions(appDir, readOnly | QFile::WriteOwner));
    QVERIFY(QDir(root + QStringLiteral("/usr")).removeRecursively());
    QFile named(entry);
    QVERIFY(named.open(QIODevice::Append));
    named.write("Name[zh_CN]=\xe6\x88\x91\xe7\x9a\x84\xe5\xae\xa2\xe6\x88\xb7\xe7\xab\xaf\n");
    named.close();
    const QByteArray removedPackageEntry = ReadAll(entry);
    const TRunResult install = InstallForTheLearner(desktop.AppEnvironment());
    QVERIFY2(install.Code == 0, qPrintable(install.Output));
    const QString userDir = scenario.Home() + QStringLiteral("/.local/lib/vostrel");
    QVERIFY(scenario.RunToLoginDialogAndExit(
        scenario.Home() + QStringLiteral("/.local/bin/vostrel"), false));
    QCOMPARE(CheckAutostart(entry, userDir), QString());
    QCOMPARE(OtherLines(ReadAll(entry)), OtherLines(removedPackageEntry));
}

// The learner moves the program's folder (its settings go along): the next start finds the
// entry of the old place and points it at the new one.
void TestE2eInstall::movedProgramFolderKeepsItsAutostart() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    TInstallScenario scenario(desktop);
    const QString prefix = scenario.Home() + QStringLiteral("/.local");
    const TRunResult install = InstallForTheLearner(desktop.AppEnvironment());
    QVERIFY2(install.Code == 0, qPrintable(install.Output));
    const QString appDir = prefix + QStringLiteral("/lib/vostrel");
    QVERIFY(scenario.RunToLoginDialogAndExit(appDir + QStringLiteral("/vostrel"), false));
    QVERIFY(QFileInfo::exists(appDir + QStringLiteral("/config.ini")));
    QCOMPARE(CheckAutostart(scenario.AutostartEntry(), appDir), QString());
    const QByteArray before = ReadAll(scenario.AutostartEntry());

    const QString moved = scenario.Home() + QStringLiteral("/my programs/vostrel");
    QVERIFY(QDir().mkpath(QFileInfo(moved).absolutePath()));
    QVERIFY(QDir().rename(appDir, moved));
    QVERIFY(scenario.RunToLoginDialogAndExit(moved + QStringLiteral("/vostrel"), false));
    QCOMPARE(CheckAutostart(scenario.AutostartEntry(), moved), QString());
    QCOMPARE(OtherLines(ReadAll(scenario.AutostartEntry())), OtherLines(before));
}

// The removal takes away the folders the install or the program made once they are empty, and
// no other: a prefix of its own goes whole, a shared one keeps what was there before; the
// autostart folder and the cache go where the program made them. A purge from a terminal
// without the session bus removes nothing and says how to go on.
void TestE2eInstall::removalTakesTheFoldersItMade_data() {
    QTest::addColumn<bool>("foldersThereBefore");
    QTest::newRow("a new prefix and home") << false;
    QTest::newRow("folders there before") << true;
}

void TestE2eInstall::removalTakesTheFoldersItMade() {
    QFETCH(bool, foldersThereBefore);
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    TInstallScenario scenario(desktop);
    const QString home = scenario.Home();
    desktop.SetAppVariable(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    desktop.SetAppVariable(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    const QString prefix = home + QStringLiteral("/apps");
    const QStringList before{prefix + QStringLiteral("/lib"), prefix + QStringLiteral("/share"),
                             home + QStringLiteral("/.config/autostart"),
                             home + QStringLiteral("/.cache")};
    if (foldersThereBefore)
        for (const QString& dir : before)
            QVERIFY(QDir().mkpath(dir));
    const TRunResult install =
        Run(QStringLiteral(VOSTREL_SOURCE_DIR "/scripts/install"),
            {QStringLiteral("--build-dir"), QStringLiteral(VOSTREL_BUILD_DIR),
             QStringLiteral("--prefix"), prefix},
            desktop.AppEnvironment());
    QVERIFY2(install.Code == 0, qPrintable(install.Output));
    const QString appDir = prefix + QStringLiteral("/lib/vostrel");
    // Its first run makes the autostart entry (and its folder) and the caches.
    QVERIFY(scenario.RunToLoginDialogAndExit(appDir + QStringLiteral("/vostrel"), false));
    QVERIFY(QFileInfo::exists(scenario.AutostartEntry()));

    // Without the session bus no credential store answers: nothing is removed, and the script
    // says the password may remain and where to run it again.
    QProcessEnvironment noBus = desktop.AppEnvironment();
    noBus.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    noBus.remove(QStringLiteral("DISPLAY"));
    const QStringList installed = FilesUnder(prefix);
    const TRunResult blind =
        Run(QStringLiteral(VOSTREL_SOURCE_DIR "/scripts/uninstall"),
            {QStringLiteral("--prefix"), prefix, QStringLiteral("--purge")}, noBus);
    QVERIFY2(blind.Code != 0, qPrintable(blind.Output));
    QVERIFY2(blind.Output.contains(QStringLiteral("may remain")) &&
                 blind.Output.contains(QStringLiteral("inside the desktop session")),
             qPrintable(blind.Output));
    QCOMPARE(FilesUnder(prefix), installed);
    QVERIFY(QFileInfo::exists(scenario.AutostartEntry()));

    // Inside the session (a keyring on its bus), the settings kept: only the program's folder
    // with them is left of the prefix.
    QVERIFY(StartKeyring(desktop));
    const TRunResult keep = Run(QStringLiteral(VOSTREL_SOURCE_DIR "/scripts/uninstall"),
                                {QStringLiteral("--prefix"), prefix}, desktop.AppEnvironment());
    QVERIFY2(keep.Code == 0, qPrintable(keep.Output));
    QVERIFY(!QFileInfo::exists(prefix + QStringLiteral("/bin")));
    QCOMPARE(QFileInfo::exists(prefix + QStringLiteral("/share")), foldersThereBefore);
    QVERIFY(QFileInfo::exists(appDir + QStringLiteral("/config.ini")));

    // Installed again over the kept settings, then purged: the record of the first install still
    // counts, so the folders it made go too.
    QCOMPARE(Run(QStringLiteral(VOSTREL_SOURCE_DIR "/scripts/install"),
                 {QStringLiteral("--build-dir"), QStringLiteral(VOSTREL_BUILD_DIR),
                  QStringLiteral("--prefix"), prefix},
                 desktop.AppEnvironment())
                 .Code,
             0);
    const TRunResult purge = Run(QStringLiteral(VOSTREL_SOURCE_DIR "/scripts/uninstall"),
                                 {QStringLiteral("--prefix"), prefix, QStringLiteral("--purge")},
                                 desktop.AppEnvironment());
    QVERIFY2(purge.Code == 0, qPrintable(purge.Output));
    QVERIFY2(!purge.Output.contains(QStringLiteral("may remain")), qPrintable(purge.Output));
    if (foldersThereBefore) {
        // What was there before stays, empty as it was.
        for (const QString& dir : before)
            QVERIFY2(QFileInfo(dir).isDir(), qPrintable(dir));
        QCOMPARE(FilesUnder(prefix), QStringList());
    } else {
        for (const QString& dir : before + QStringList{prefix, home + QStringLiteral("/.config")})
            QVERIFY2(!QFileInfo::exists(dir), qPrintable(dir));
    }
    // The home folder itself and what the harness made in it stay.
    QVERIFY(QFileInfo(home).isDir());
}

// scripts/install into a prefix the menu does not read says how to start the program from
// there; it warns when no font has Chinese characters (a machine with DejaVu only).
void TestE2eInstall::scriptSaysHowToStartItAndChecksTheFonts_data() {
    QTest::addColumn<bool>("dejaVuOnly");
    QTest::addColumn<bool>("onMenu"); // the prefix's share folder is the user's data folder
    QTest::newRow("a Chinese font installed") << false << false;
    QTest::newRow("DejaVu only") << true << false;
    QTest::newRow("on the menu's path") << false << true;
}

void TestE2eInstall::scriptSaysHowToStartItAndChecksTheFonts() {
    QFETCH(bool, dejaVuOnly);
    QFETCH(bool, onMenu);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), work.filePath(QStringLiteral("home")));
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.remove(QStringLiteral("XDG_DATA_DIRS"));
    if (dejaVuOnly) {
        const QString config = work.filePath(QStringLiteral("fonts.conf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
            "<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>" +
            work.filePath(QStringLiteral("fc-cache")).toUtf8() + "</cachedir></fontconfig>\n");
        file.close();
        env.insert(QStringLiteral("FONTCONFIG_FILE"), config);
        const TRunResult families =
            Run(QStringLiteral("fc-list"), {QStringLiteral(":"), QStringLiteral("family")}, env);
        QVERIFY2(families.Output.contains(QLatin1String("DejaVu")), qPrintable(families.Output));
        QVERIFY2(!families.Output.contains(QLatin1String("CJK")), qPrintable(families.Output));
    }
    const QString prefix = work.filePath(QStringLiteral("opt/vostrel"));
    if (onMenu)
        env.insert(QStringLiteral("XDG_DATA_HOME"), prefix + QStringLiteral("/share"));
    const TRunResult install =
        Run(QStringLiteral(VOSTREL_SOURCE_DIR "/scripts/install"),
            {QStringLiteral("--build-dir"), QStringLiteral(VOSTREL_BUILD_DIR),
             QStringLiteral("--prefix"), prefix},
            env);
    QVERIFY2(install.Code == 0, qPrintable(install.Output));
    const QString program = prefix + QStringLiteral("/bin/vostrel");
    const QString says =
        onMenu ? QStringLiteral("Start it from the application menu or with ") + program + u'.'
               : QStringLiteral("Start it with ") + program +
                     QStringLiteral(". The application menu does not show it");
    QVERIFY2(install.Output.contains(says), qPrintable(install.Output));
    QCOMPARE(install.Output.contains(QLatin1String("no font with Chinese characters")), dejaVuOnly);
    if (dejaVuOnly)
        QVERIFY2(install.Output.contains(QLatin1String("fonts-noto-cjk")),
                 qPrintable(install.Output));
}

// No display at all, or one that is not there: a message that says so and status 1, not the
// toolkit's abort; nothing of the program's is written.
void TestE2eInstall::withoutDisplayItSaysSo_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("x11");
    QTest::addColumn<QString>("wayland");
    QTest::newRow("no display at all") << QString() << QString() << QString();
    QTest::newRow("X server gone") << QString() << QStringLiteral(":977") << QString();
    QTest::newRow("X11 asked, server gone")
        << QStringLiteral("xcb") << QStringLiteral(":977") << QString();
    QTest::newRow("Wayland asked, no compositor")
        << QStringLiteral("wayland") << QString() << QStringLiteral("wayland-977");
}

void TestE2eInstall::withoutDisplayItSaysSo() {
    QFETCH(QString, platform);
    QFETCH(QString, x11);
    QFETCH(QString, wayland);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME",
                             "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    const std::pair<const char*, QString> values[] = {
        {"QT_QPA_PLATFORM", platform}, {"DISPLAY", x11}, {"WAYLAND_DISPLAY", wayland}};
    for (const auto& [name, value] : values)
        if (!value.isEmpty())
            env.insert(QLatin1String(name), value);
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(VOSTREL_E2E_APP));
    QVERIFY(app.waitForFinished(30000));
    const QString error = QString::fromUtf8(app.readAllStandardError());
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 1);
    QVERIFY2(error.contains(QStringLiteral("没有可用的图形显示")), qPrintable(error));
    QCOMPARE(FilesUnder(home.path()), QStringList());
}

QTEST_GUILESS_MAIN(TestE2eInstall)
#include "tst_e2e_install.moc"
