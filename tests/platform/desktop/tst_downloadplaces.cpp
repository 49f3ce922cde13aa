/*
 * Checks where downloads are kept: the folder named by the user-dirs text, the file name made from
 * a suggested one, the free name taken on placing, and the hidden staging folders. A download
 * writes its partial file into a folder from MakeDownloadStaging, PlaceDownload moves it to its
 * final name, and RemoveDownloadStaging clears up. HoldDownloadStaging marks a staging folder as
 * in use until it is released, which is how the sweep for abandoned ones tells them apart. The
 * tests work in temporary folders and put back the environment and umask they change.
 */
#include "platform/desktop/DownloadPlaces.h"

#include "tests/support/TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestDownloadPlaces : public QObject {
    Q_OBJECT
private slots:
    void folderFromUserDirs_data();
    void folderFromUserDirs();
    void folderOfTheRunningUser();
    void safeName_data();
    void safeName();
    void numberedName_data();
    void numberedName();
    void placeTakesTheFirstFreeName_data();
    void placeTakesTheFirstFreeName();
    void placedFileIsNeverExecutable_data();
    void placedFileIsNeverExecutable();
    void placeWithoutFolderFails();
    void stagingIsPrivateAndRemoved();
    void abandonedStagingsGo();
};

// Each line that is not accepted falls back to Downloads under home, so these rows also show which
// spellings are refused: relative paths, a tilde, missing quotes and a missing closing quote.
void TestDownloadPlaces::folderFromUserDirs_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folder");
    const QString home = QStringLiteral("/home/learner");
    QTest::newRow("no file") << QString() << home + "/Downloads";
    QTest::newRow("under home") << QStringLiteral("XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n")
                                << home + "/下载";
    QTest::newRow("absolute") << QStringLiteral("XDG_DOWNLOAD_DIR=\"/data/dl\"") << "/data/dl";
    QTest::newRow("home itself") << QStringLiteral("XDG_DOWNLOAD_DIR=\"$HOME\"") << home;
    QTest::newRow("home with slash") << QStringLiteral("XDG_DOWNLOAD_DIR=\"$HOME/\"") << home;
    QTest::newRow("spaces and comments")
        << QStringLiteral("# written by xdg-user-dirs-update\n  XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                          "  XDG_DOWNLOAD_DIR = \"$HOME/My Files\"  \n")
        << home + "/My Files";
    // After the C++ escapes the text holds a\"b between the quotes, and the backslash goes when
    // the value is read.
    QTest::newRow("escaped quote")
        << QStringLiteral("XDG_DOWNLOAD_DIR=\"$HOME/a\\\"b\"") << home + "/a\"b";
    // The relative line at the end is invalid and does not cancel what came before, so "two" wins:
    // it replaces "one" and outlives "relative".
    QTest::newRow("last valid line counts")
        << QStringLiteral("XDG_DOWNLOAD_DIR=\"$HOME/one\"\nXDG_DOWNLOAD_DIR=\"$HOME/two\"\n"
                          "XDG_DOWNLOAD_DIR=\"relative\"\n")
        << home + "/two";
    QTest::newRow("relative is ignored")
        << QStringLiteral("XDG_DOWNLOAD_DIR=\"Downloads\"") << home + "/Downloads";
    QTest::newRow("tilde is no form")
        << QStringLiteral("XDG_DOWNLOAD_DIR=\"~/dl\"") << home + "/Downloads";
    // $HOME counts only when a slash or the closing quote follows it; a longer variable name must
    // not be cut to it.
    QTest::newRow("$HOMEX is no home")
        << QStringLiteral("XDG_DOWNLOAD_DIR=\"$HOMEX/dl\"") << home + "/Downloads";
    QTest::newRow("unquoted") << QStringLiteral("XDG_DOWNLOAD_DIR=$HOME/dl") << home + "/Downloads";
    QTest::newRow("unclosed") << QStringLiteral("XDG_DOWNLOAD_DIR=\"$HOME/dl")
                              << home + "/Downloads";
    QTest::newRow("other key") << QStringLiteral("XDG_DOCUMENTS_DIR=\"$HOME/Docs\"")
                               << home + "/Downloads";
    QTest::newRow("dots cleaned") << QStringLiteral("XDG_DOWNLOAD_DIR=\"$HOME/a/../dl/\"")
                                  << home + "/dl";
}

void TestDownloadPlaces::folderFromUserDirs() {
    QFETCH(QString, text);
    QFETCH(QString, folder);
    QCOMPARE(DownloadFolderFrom(text, QStringLiteral("/home/learner")), folder);
}

// Asks for the folder before and after user-dirs.dirs exists, so the second call has to look at
// the file again rather than repeat an earlier answer.
void TestDownloadPlaces::folderOfTheRunningUser() {
    QTemporaryDir scratch;
    const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(scratch.filePath(QStringLiteral("home"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("config"))));
    const QString withoutFile = DownloadFolder();
    QVERIFY(WriteFile(scratch.filePath(QStringLiteral("config/user-dirs.dirs")),
                      "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n"));
    const QString withFile = DownloadFolder();
    // HOME and XDG_CONFIG_HOME are put back ahead of the two comparisons, because a failed
    // QCOMPARE returns from the function at once.
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", config);
    QCOMPARE(withoutFile, scratch.filePath(QStringLiteral("home/Downloads")));
    QCOMPARE(withFile, scratch.filePath(QStringLiteral("home/下载")));
}

// Separators, control characters and the direction mark each become an underscore, and dots and
// blanks at the front are dropped. For "../x" that gives "_x": the slash is replaced and the two
// dots go.
void TestDownloadPlaces::safeName_data() {
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("name");
    QTest::newRow("chinese") << QStringLiteral("讲义 第1章.pdf")
                             << QStringLiteral("讲义 第1章.pdf");
    QTest::newRow("parent path") << QStringLiteral("../x") << QStringLiteral("_x");
    QTest::newRow("absolute path")
        << QStringLiteral("/etc/passwd") << QStringLiteral("_etc_passwd");
    QTest::newRow("slashes inside") << QStringLiteral("a/b\\c.zip") << QStringLiteral("a_b_c.zip");
    QTest::newRow("hidden") << QStringLiteral(".hidden") << QStringLiteral("hidden");
    QTest::newRow("dots and spaces first")
        << QStringLiteral(" . .bashrc ") << QStringLiteral("bashrc");
    QTest::newRow("only dots") << QStringLiteral("..") << QStringLiteral("download");
    QTest::newRow("empty") << QString() << QStringLiteral("download");
    QTest::newRow("control characters")
        << QStringLiteral("a\nb\tc\x01.txt") << QStringLiteral("a_b_c_.txt");
    // U+202E turns the display direction, so this name would be shown as if it ended in "pdf"
    // while it really ends in ".exe".
    QTest::newRow("direction override")
        << QStringLiteral("invoice\u202Efdp.exe") << QStringLiteral("invoice_fdp.exe");
    // The character takes three bytes in UTF-8: 65 of them make 195, and ".pdf" brings that to
    // 199. One more would give 202 and break the limit of 200.
    QTest::newRow("long name keeps its extension")
        << QString(300, QChar(u'讲')) + QStringLiteral(".pdf")
        << QString(65, QChar(u'讲')) + QStringLiteral(".pdf");
}

void TestDownloadPlaces::safeName() {
    QFETCH(QString, suggested);
    QFETCH(QString, name);
    QCOMPARE(SafeDownloadName(suggested), name);
    // The limit is counted in UTF-8 bytes, as file systems on Linux count names, and not in
    // characters.
    QVERIFY(SafeDownloadName(suggested).toUtf8().size() <= 200);
}

// The number goes before the extension. "tar.gz" is kept together as one extension, while in
// "a.b.zip" only "zip" counts as such.
void TestDownloadPlaces::numberedName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("numbered");
    QTest::newRow("pdf") << QStringLiteral("讲义.pdf") << 1 << QStringLiteral("讲义 (1).pdf");
    QTest::newRow("tar.gz") << QStringLiteral("pack.tar.gz") << 2
                            << QStringLiteral("pack (2).tar.gz");
    QTest::newRow("no extension") << QStringLiteral("notes") << 3 << QStringLiteral("notes (3)");
    QTest::newRow("two dots") << QStringLiteral("a.b.zip") << 1 << QStringLiteral("a.b (1).zip");
}

void TestDownloadPlaces::numberedName() {
    QFETCH(QString, name);
    QFETCH(int, n);
    QFETCH(QString, numbered);
    QCOMPARE(NumberedDownloadName(name, n), numbered);
}

void TestDownloadPlaces::placeTakesTheFirstFreeName_data() {
    // A leading @ marks a name to be made as a dangling link instead of a file.
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("placed");
    QTest::newRow("free") << QStringList() << QStringLiteral("讲义.pdf")
                          << QStringLiteral("讲义.pdf");
    QTest::newRow("taken") << QStringList{QStringLiteral("讲义.pdf")} << QStringLiteral("讲义.pdf")
                           << QStringLiteral("讲义 (1).pdf");
    QTest::newRow("taken twice") << QStringList{QStringLiteral("讲义.pdf"),
                                                QStringLiteral("讲义 (1).pdf")}
                                 << QStringLiteral("讲义.pdf") << QStringLiteral("讲义 (2).pdf");
    QTest::newRow("a link counts as taken")
        << QStringList{QStringLiteral("@pack.zip")} << QStringLiteral("pack.zip")
        << QStringLiteral("pack (1).zip");
}

void TestDownloadPlaces::placeTakesTheFirstFreeName() {
    QFETCH(QStringList, existing);
    QFETCH(QString, name);
    QFETCH(QString, placed);
    QTemporaryDir folder;
    // Holds the place the link points to. The target itself is not made, so it would appear only
    // if something wrote through the link.
    QTemporaryDir elsewhere;
    for (const QString& file : existing) {
        if (file.startsWith(u'@')) // a dangling link, whose target must stay untouched
            QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("target")),
                                folder.filePath(file.mid(1))));
        else
            QVERIFY(WriteFile(folder.filePath(file), "old " + file.toUtf8()));
    }
    const QString staging = MakeDownloadStaging(folder.path());
    QVERIFY(!staging.isEmpty());
    const QString partial = staging + QStringLiteral("/part");
    QVERIFY(WriteFile(partial, "new content"));
    const auto result = PlaceDownload(partial, folder.path(), name);
    // The message may be evaluated even when the check passes, so Text() is asked for only on a
    // failed result.
    QVERIFY2(result.Ok(), result.Ok() ? "" : result.Text().c_str());
    QCOMPARE(result.Value(), folder.filePath(placed));
    QCOMPARE(ReadAll(folder.filePath(placed)), QByteArray("new content"));
    // The partial file was moved, not copied: its old name is gone once the new one is there.
    QVERIFY(!QFile::exists(partial));
    // What was there before is as it was.
    for (const QString& file : existing)
        if (!file.startsWith(u'@'))
            QCOMPARE(ReadAll(folder.filePath(file)), "old " + file.toUtf8());
    // Had the link been taken for a free name and opened, its target would now exist.
    QVERIFY(!QFile::exists(elsewhere.filePath(QStringLiteral("target"))));
    RemoveDownloadStaging(staging);
    QVERIFY(!QFileInfo::exists(staging));
}

// The expected mode is 0666 with the bits of the umask taken out, whatever the partial file had:
// 0666 without 022 is 0644, and without 002 it is 0664.
void TestDownloadPlaces::placedFileIsNeverExecutable_data() {
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("mode");
    QTest::newRow("022") << 022 << 0644;
    QTest::newRow("077") << 077 << 0600;
    QTest::newRow("002") << 002 << 0664;
}

void TestDownloadPlaces::placedFileIsNeverExecutable() {
    QFETCH(int, mask);
    QFETCH(int, mode);
    QTemporaryDir folder;
    const QString partial = folder.filePath(QStringLiteral("part"));
    QVERIFY(WriteFile(partial, "#!/bin/sh\n"));
    // The partial file is made executable first; otherwise the missing bits at the end would prove
    // nothing.
    QVERIFY(::chmod(QFile::encodeName(partial).constData(), 0755) == 0);
    // The umask belongs to the whole process, so it is put back straight after the call, before
    // any check can leave the function.
    const mode_t before = ::umask(mode_t(mask));
    const auto result = PlaceDownload(partial, folder.path(), QStringLiteral("run.sh"));
    ::umask(before);
    QVERIFY(result.Ok());
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(result.Value()).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), mode);
}

// PlaceDownload does not make a missing folder, unlike MakeDownloadStaging. It reports peNoFolder
// and keeps the partial file, so the downloaded data is still there for another try.
void TestDownloadPlaces::placeWithoutFolderFails() {
    QTemporaryDir folder;
    const QString partial = folder.filePath(QStringLiteral("part"));
    QVERIFY(WriteFile(partial, "x"));
    const auto result =
        PlaceDownload(partial, folder.filePath(QStringLiteral("gone")), QStringLiteral("x.txt"));
    QVERIFY(!result.Ok());
    QCOMPARE(result.Code(), peNoFolder);
    QVERIFY(QFile::exists(partial));
}

void TestDownloadPlaces::stagingIsPrivateAndRemoved() {
    QTemporaryDir scratch;
    // The download folder is made when it is missing.
    const QString folder = scratch.filePath(QStringLiteral("Downloads"));
    const QString staging = MakeDownloadStaging(folder);
    QVERIFY(!staging.isEmpty());
    // The staging folder lies directly inside the download folder, and its leading dot, checked
    // next, hides it from ordinary listings.
    QCOMPARE(QFileInfo(staging).absolutePath(), folder);
    QVERIFY(QFileInfo(staging).fileName().startsWith(u'.'));
    // Neither the group nor others may read the unfinished download.
    QCOMPARE(QFileInfo(staging).permissions() & (QFile::ReadOther | QFile::ReadGroup),
             QFile::Permissions());
    // Gives the staging folder content, so the removal below has to work on a folder that is not
    // empty.
    QVERIFY(WriteFile(staging + QStringLiteral("/a.pdf.download"), "partial"));
    RemoveDownloadStaging(staging);
    QVERIFY(!QFileInfo::exists(staging));
    // A folder not made by it is never removed.
    QVERIFY(WriteFile(folder + QStringLiteral("/mine/keep"), "x"));
    RemoveDownloadStaging(folder + QStringLiteral("/mine"));
    QVERIFY(QFile::exists(folder + QStringLiteral("/mine/keep")));
}

// Follows two staging folders through the sweep, one held and one not, beside an empty old one, a
// link and an ordinary download. The order matters: the sweep first runs with its default age,
// then with age 0, and once more after the hold is released.
void TestDownloadPlaces::abandonedStagingsGo() {
    QTemporaryDir folder, elsewhere;
    const QString running = MakeDownloadStaging(folder.path());
    const QString abandoned = MakeDownloadStaging(folder.path());
    // A hold is a number of 0 or more that must be kept for ReleaseDownloadStaging; -1 tells that
    // the folder could not be held.
    const int hold = HoldDownloadStaging(running);
    QVERIFY(hold >= 0);
    // Held already: a second hold, as another copy of the program would try, fails.
    QCOMPARE(HoldDownloadStaging(running), -1);
    QVERIFY(WriteFile(running + QStringLiteral("/a.pdf.download"), "running"));
    QVERIFY(WriteFile(abandoned + QStringLiteral("/b.pdf.download"), "left behind"));
    // An empty one of an earlier run.
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral(".vostrel-old")));
    QVERIFY(WriteFile(elsewhere.filePath(QStringLiteral("keep")), "elsewhere"));
    // The link carries the staging prefix, so its name alone would make it a candidate; its target
    // holds a file that has to survive.
    QVERIFY(QFile::link(elsewhere.path(), folder.filePath(QStringLiteral(".vostrel-link"))));
    QVERIFY(WriteFile(folder.filePath(QStringLiteral("讲义.pdf")), "a download"));

    // Folders just made are left alone: their download may not hold them yet.
    QCOMPARE(RemoveAbandonedDownloadStagings(folder.path()), 0);
    QVERIFY(QFileInfo::exists(abandoned));
    // Once old enough, what nobody holds goes; what a download holds stays, and a link is
    // never followed.
    QCOMPARE(RemoveAbandonedDownloadStagings(folder.path(), 0), 2);
    // The two counted are this folder, removed with the file inside it, and the empty
    // ".vostrel-old".
    QVERIFY(!QFileInfo::exists(abandoned));
    QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral(".vostrel-old"))));
    QCOMPARE(ReadAll(running + QStringLiteral("/a.pdf.download")), QByteArray("running"));
    QCOMPARE(ReadAll(elsewhere.filePath(QStringLiteral("keep"))), QByteArray("elsewhere"));
    QVERIFY(QFileInfo(folder.filePath(QStringLiteral(".vostrel-link"))).isSymLink());
    QCOMPARE(ReadAll(folder.filePath(QStringLiteral("讲义.pdf"))), QByteArray("a download"));
    // The download ends without its cleanup (as when the program is killed): its folder goes
    // at the next sweep.
    ReleaseDownloadStaging(hold);
    // Now the count is 1: the folder that was held is the last staging folder left, and the link
    // is again not counted.
    QCOMPARE(RemoveAbandonedDownloadStagings(folder.path(), 0), 1);
    QVERIFY(!QFileInfo::exists(running));
}

QTEST_GUILESS_MAIN(TestDownloadPlaces)
#include "tst_downloadplaces.moc"
