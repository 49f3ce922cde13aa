// Staging and installing: paths that leave the program's folder on the file system, files that
// do not match their signed size and hash, a full disk, and the install that puts everything
// back when a rename fails half way.
#include "platform/update/UpdateInstall.h"
#include "tests/support/TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A file system without hard links: the second name always fails.
bool NoLinks(int, const QByteArray&, int, const QByteArray&) {
    // Takes the place of LinkInPlace as the last argument of InstallStagedFiles. The install must
    // not fail because of it, but keep the old files in another way.
    return false;
}

// The marker makes a file that cannot be opened differ from an empty one, so a comparison with
// expected content fails visibly instead of matching by chance.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every entry below a folder with its content (files), "<dir>" (folders) or "-> target" (links).
QMap<QString, QByteArray> Snapshot(const QString& root) {
    // The map is sorted by relative path, so two snapshots compare equal whatever order the file
    // system lists its entries in.
    QMap<QString, QByteArray> result;
    // Hidden and System are needed to see dot files and dangling links as well. Links to folders
    // are listed but not entered, because FollowSymlinks is not set.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString key = QDir(root).relativeFilePath(path);
        // Links are asked for first, because isDir follows a link and would report "out" as a
        // plain folder.
        if (info.isSymLink())
            result.insert(key, "-> " + info.symLinkTarget().toUtf8());
        else if (info.isDir())
            result.insert(key, "<dir>");
        else
            result.insert(key, ReadFile(path) + " mode " +
                                   QByteArray::number(int(info.permissions()), 16));
    }
    return result;
}

// Gives the 32 raw bytes, the form in which TStagedFile takes the signed hash, not hex digits.
QByteArray Sha256(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

} // namespace

// Qt Test calls init before each test and each table row, so a row gets a fresh program folder and
// may damage it freely. The install tests stage files beside that folder, run the install with
// their own rename or link function to force a failure at a chosen moment, and then compare
// snapshots from before and after.
class TestUpdateInstall : public QObject {
    Q_OBJECT
private slots:
    void init();
    void confinement_data();
    void confinement();
    void stagingLiesBesideTheProgram();
    void stagedFiles_data();
    void stagedFiles();
    void fullDiskWhileStaging();
    void installReplacesAndAdds();
    void runningProgramKeepsItsPlace_data();
    void runningProgramKeepsItsPlace();
    void replacingALinkWithoutHardLinks();
    void renameFailingHalfWayPutsAllBack_data();
    void renameFailingHalfWayPutsAllBack();
    void installRefusesAPathThroughALink();
    void linkSwappedInAfterTheCheck_data();
    void linkSwappedInAfterTheCheck();

private:
    // App has no slash at its end, so init can append "-data" to name a sibling folder, and the
    // tests add "/" themselves.
    QString App() const { return FRoot->filePath(QStringLiteral("app")); }
    QString Outside() const { return FRoot->filePath(QStringLiteral("outside")); }
    // Stages the new versions of the update's files; the paths in install order.
    QStringList StageUpdate(TUpdateStaging& staging);

    // A pointer, so that init can put a new folder in place; the assignment destroys the old
    // QTemporaryDir, which removes its tree.
    std::unique_ptr<QTemporaryDir> FRoot;
};

// Builds "app", the program's folder, beside "outside", which no install may touch. The links in
// "app" cover the ways out: "out" to a folder outside, "sibling" to "app-data", "filelink" to a
// file outside and "dangling" to nothing. "inlib" stays inside.
void TestUpdateInstall::init() {
    FRoot = std::make_unique<QTemporaryDir>();
    QVERIFY(FRoot->isValid());
    QVERIFY(WriteFile(App() + QStringLiteral("/vostrel"), "old program"));
    QVERIFY(WriteFile(App() + QStringLiteral("/ad.jpg"), "old picture"));
    QVERIFY(WriteFile(App() + QStringLiteral("/config.ini"), "settings"));
    QVERIFY(WriteFile(App() + QStringLiteral("/lib/libold.so"), "old library"));
    QVERIFY(WriteFile(Outside() + QStringLiteral("/victim"), "not ours"));
    QVERIFY(QDir().mkpath(App() + QStringLiteral("/folder")));
    QVERIFY(QFile::link(Outside(), App() + QStringLiteral("/out")));
    QVERIFY(QFile::link(App() + QStringLiteral("/lib"), App() + QStringLiteral("/inlib")));
    QVERIFY(QDir().mkpath(App() + QStringLiteral("-data")));
    QVERIFY(QFile::link(App() + QStringLiteral("-data"), App() + QStringLiteral("/sibling")));
    QVERIFY(QFile::link(App() + QStringLiteral("/nowhere"), App() + QStringLiteral("/dangling")));
    QVERIFY(
        QFile::link(Outside() + QStringLiteral("/victim"), App() + QStringLiteral("/filelink")));
}

// The table is built before init runs for its rows, so it must not use FRoot and holds just
// relative text; confinement adds the folder.
void TestUpdateInstall::confinement_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inside");
    QTest::newRow("existing file") << "vostrel" << true;
    QTest::newRow("new file") << "new.txt" << true;
    QTest::newRow("file in a new folder") << "new/deeper/x" << true;
    QTest::newRow("file in an existing folder") << "lib/libnew.so" << true;
    // Refused although "lib" lies inside: a link on the way to the file is enough, wherever it
    // leads.
    QTest::newRow("through a link inside") << "inlib/libnew.so" << false;
    // The last part may be a link, because a rename replaces the link itself and leaves its target
    // alone.
    QTest::newRow("replacing a link itself") << "filelink" << true;
    QTest::newRow("through a link outside") << "out/victim" << false;
    QTest::newRow("through a link outside, deeper") << "out/new/x" << false;
    // The target ".../app-data/x" begins with the text ".../app", so comparing the paths as plain
    // strings without the separating slash would take it for inside.
    QTest::newRow("through a link to a sibling with the folder's name as prefix")
        << "sibling/x" << false;
    QTest::newRow("through a dangling link") << "dangling/x" << false;
    // "vostrel" is a file and cannot hold "x". In the next row "folder" is a folder, which a file
    // cannot replace.
    QTest::newRow("through a file") << "vostrel/x" << false;
    QTest::newRow("over a folder") << "folder" << false;
    QTest::newRow("parent by text") << "../outside/victim" << false;
    QTest::newRow("absolute") << "/tmp/x" << false;
}

void TestUpdateInstall::confinement() {
    QFETCH(QString, path);
    QFETCH(bool, inside);
    QCOMPARE(PathStaysInside(App(), path), inside);
    // A slash at the end of the program's folder must not change the answer.
    QCOMPARE(PathStaysInside(App() + u'/', path), inside);
}

void TestUpdateInstall::stagingLiesBesideTheProgram() {
    QString path;
    {
        TUpdateStaging staging;
        // The slash at the end checks that the name is still taken from "app" and not from the
        // empty text behind the slash.
        QVERIFY(staging.Create(App() + u'/'));
        path = staging.Path();
        // The staging folder is a sibling of the program's folder, normally on the same file
        // system. A rename cannot cross file systems, so the install depends on this.
        QCOMPARE(QFileInfo(path).absolutePath(), FRoot->path());
        QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral(".app.update-")));
        // A file in a subfolder makes sure that the removal at the end of the block works on a
        // folder that is not empty.
        QVERIFY(WriteFile(staging.NewFile(QStringLiteral("a/b")), "x"));
    }
    QVERIFY(!QFileInfo::exists(path)); // removed with its content
}

void TestUpdateInstall::stagedFiles_data() {
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("hashMatches");
    QTest::addColumn<bool>("written");  // every Write succeeded
    QTest::addColumn<bool>("finished"); // Finish says the file is right
    const QByteArrayList data{"hello, ", "world"};
    QTest::newRow("exact") << data << qint64(12) << true << true << true;
    QTest::newRow("empty file") << QByteArrayList{} << qint64(0) << true << true << true;
    // Write cannot know that more was due, so it succeeds; Finish has to notice that 7 of 12 bytes
    // arrived.
    QTest::newRow("cut short") << QByteArrayList{"hello, "} << qint64(12) << true << true << false;
    // "hello, " brings 7 bytes and fits into 11, but "world" would make 12, so the second Write is
    // the one that fails.
    QTest::newRow("longer than signed") << data << qint64(11) << true << false << false;
    QTest::newRow("wrong hash") << data << qint64(12) << false << true << false;
}

void TestUpdateInstall::stagedFiles() {
    QFETCH(QByteArrayList, pieces);
    QFETCH(qint64, size);
    QFETCH(bool, hashMatches);
    QFETCH(bool, written);
    QFETCH(bool, finished);
    const QByteArray whole = pieces.join();
    // For a matching hash, the two rows with a wrong size use the hash of the full "hello, world",
    // so the size is their one fault. "cut short" has 7 bytes against a size of 12 and takes this
    // branch. The wrong hash differs by a capital letter.
    const QByteArray hash = hashMatches
                                ? Sha256(size == whole.size() ? whole : QByteArray("hello, world"))
                                : Sha256("hello, World");
    // "staged/dir" does not exist yet, so Open has to make the folders.
    const QString path = FRoot->filePath(QStringLiteral("staged/dir/file"));
    TStagedFile file(path, size, hash);
    QVERIFY(file.Open());
    bool allWritten = true;
    // Write stands before allWritten, so later pieces are still written after one has failed; the
    // other order would skip them.
    for (const QByteArray& piece : pieces)
        allWritten = file.Write(piece) && allWritten;
    QCOMPARE(allWritten, written);
    QVERIFY(file.Written() <= size); // never more than signed reaches the disk
    // Also called after a failed Write, where it must still say no.
    QCOMPARE(file.Finish(0755), finished);
    if (finished) {
        QCOMPARE(ReadFile(path), whole);
        QVERIFY(QFileInfo(path).permissions() & QFile::ExeOwner);
    }
}

// On Linux /dev/full opens like a file, but writing to it fails with "no space left on device".
// Size and hash fit the data, so the device is the one cause of failure.
void TestUpdateInstall::fullDiskWhileStaging() {
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    const QByteArray data(64 * 1024, 'x');
    TStagedFile file(QStringLiteral("/dev/full"), data.size(), Sha256(data));
    QVERIFY(file.Open());
    QVERIFY(!file.Write(data));
    QVERIFY(!file.Error().isEmpty());
    // The failed Write has to be remembered, so that a caller who overlooks it is stopped here.
    QVERIFY(!file.Finish(0644));
}

// The order matters to renameFailingHalfWayPutsAllBack, which counts renames along it. Three paths
// replace files made by init, and "new/plugin/libnew.so" needs two new folders. Each file contains
// "new " and its own path, so a mix-up would show.
QStringList TestUpdateInstall::StageUpdate(TUpdateStaging& staging) {
    QStringList paths{QStringLiteral("vostrel"), QStringLiteral("lib/libold.so"),
                      QStringLiteral("new/plugin/libnew.so"), QStringLiteral("ad.jpg")};
    for (const QString& path : paths)
        WriteFile(staging.NewFile(path), "new " + path.toUtf8());
    return paths;
}

void TestUpdateInstall::installReplacesAndAdds() {
    TUpdateStaging staging;
    QVERIFY(staging.Create(App()));
    const QStringList paths = StageUpdate(staging);
    const auto installed = InstallStagedFiles(App(), staging, paths);
    // The message is picked by hand so that Text is asked for only when the install failed.
    QVERIFY2(installed, installed ? "" : installed.Text().c_str());
    for (const QString& path : paths)
        QCOMPARE(ReadFile(App() + u'/' + path), "new " + path.toUtf8());
    QCOMPARE(ReadFile(App() + QStringLiteral("/config.ini")), QByteArray("settings"));
    // The replaced files wait in the staging folder until it goes.
    QCOMPARE(ReadFile(staging.OldFile(QStringLiteral("vostrel"))), QByteArray("old program"));
}

// Covers the undo of a link: "filelink" is replaced by a plain file, then the next file fails, and
// the link has to come back as a link.
void TestUpdateInstall::replacingALinkWithoutHardLinks() {
    // A link in the program's folder cannot be copied as a link: it is moved away and back.
    const auto before = Snapshot(App());
    TUpdateStaging staging;
    QVERIFY(staging.Create(App()));
    QVERIFY(WriteFile(staging.NewFile(QStringLiteral("filelink")), "a file now"));
    QVERIFY(WriteFile(staging.NewFile(QStringLiteral("vostrel")), "new"));
    int calls = 0;
    const TRenameFunction failSecondPlace = [&](int fd, const QByteArray& from, int td,
                                                const QByteArray& to) {
        // The third call returns false without renaming anything. Calls from the fourth on work
        // again, because the undo needs renames too.
        return ++calls != 3 && RenameInPlace(fd, from, td, to); // away, in, then vostrel in fails
    };
    QVERIFY(!InstallStagedFiles(App(), staging,
                                {QStringLiteral("filelink"), QStringLiteral("vostrel")},
                                failSecondPlace, NoLinks));
    // The staging folder lies beside the program's folder, so it does not appear in the snapshot
    // although it still exists.
    QCOMPARE(Snapshot(App()), before);
    QVERIFY(QFileInfo(App() + QStringLiteral("/filelink")).isSymLink());
    // Writing through the link instead of replacing it would have changed this file.
    QCOMPARE(ReadFile(Outside() + QStringLiteral("/victim")), QByteArray("not ours"));
}

void TestUpdateInstall::runningProgramKeepsItsPlace_data() {
    QTest::addColumn<bool>("hardLinks");
    QTest::newRow("hard links") << true;
    QTest::newRow("no hard links") << false;
}

void TestUpdateInstall::runningProgramKeepsItsPlace() {
    QFETCH(bool, hardLinks);
    // An open file stands for the running executable: after the install its old content is
    // still reachable, and the name it had in the program's folder never went missing.
    QFile running(App() + QStringLiteral("/vostrel"));
    // Opened before the install, so the handle belongs to the old file whatever the name points to
    // later.
    QVERIFY(running.open(QIODevice::ReadOnly));
    TUpdateStaging staging;
    QVERIFY(staging.Create(App()));
    QVERIFY(WriteFile(staging.NewFile(QStringLiteral("vostrel")), "new program"));
    bool alwaysThere = true;
    const TRenameFunction watch = [&](int fd, const QByteArray& from, int td,
                                      const QByteArray& to) {
        const bool ok = RenameInPlace(fd, from, td, to);
        // Looks after each rename. An install that moved the old file away first and the new one
        // in afterwards would be caught between the two.
        alwaysThere = alwaysThere && QFileInfo::exists(App() + QStringLiteral("/vostrel"));
        return ok;
    };
    const TRenameFunction link = hardLinks ? LinkInPlace : NoLinks;
    QVERIFY(InstallStagedFiles(App(), staging, {QStringLiteral("vostrel")}, watch, link));
    QVERIFY(alwaysThere);
    // The old content is still there through the open handle: the new file took over the name and
    // was not written into the old one, which Linux refuses for a running executable.
    QCOMPARE(running.readAll(), QByteArray("old program"));
    QCOMPARE(ReadFile(App() + QStringLiteral("/vostrel")), QByteArray("new program"));
}

void TestUpdateInstall::renameFailingHalfWayPutsAllBack_data() {
    QTest::addColumn<bool>("hardLinks");
    QTest::addColumn<int>("failingCall");
    // The old files keep a second name (with hard links) or a copy (without), and each new file
    // is renamed over its old one: vostrel, the library, the plugin (its folders made first),
    // the picture.
    for (int call = 1; call <= 4; ++call) {
        QTest::addRow("hard links, rename %d fails", call) << true << call;
        QTest::addRow("no hard links, rename %d fails", call) << false << call;
    }
}

void TestUpdateInstall::renameFailingHalfWayPutsAllBack() {
    QFETCH(bool, hardLinks);
    QFETCH(int, failingCall);
    // Taken before staging starts; the snapshot also holds modes, links and folders, so the final
    // comparison finds a leftover folder or a lost permission too.
    const auto before = Snapshot(App());
    TUpdateStaging staging;
    QVERIFY(staging.Create(App()));
    const QStringList paths = StageUpdate(staging);
    int calls = 0;
    const TRenameFunction failOnce = [&](int fd, const QByteArray& from, int td,
                                         const QByteArray& to) {
        // Fails just once: the counter moves past failingCall, so the renames that undo the
        // install go through.
        if (++calls == failingCall)
            return false;
        return RenameInPlace(fd, from, td, to);
    };
    const TRenameFunction link = hardLinks ? LinkInPlace : NoLinks;
    const auto installed = InstallStagedFiles(App(), staging, paths, failOnce, link);
    QVERIFY(!installed);
    const QString why = QString::fromStdString(installed.Text());
    // An undo that ran into trouble would say so in the text, so the text is checked as well as
    // the files.
    QVERIFY2(!why.contains(QStringLiteral("cannot restore")) &&
                 !why.contains(QStringLiteral("cannot take back")),
             qPrintable(why));
    QCOMPARE(Snapshot(App()), before);
}

// The good path comes first and the bad one second. The unchanged snapshot shows that a refusal
// leaves no part of the update behind, not even the good file.
void TestUpdateInstall::installRefusesAPathThroughALink() {
    const auto before = Snapshot(App());
    const auto outsideBefore = Snapshot(Outside());
    TUpdateStaging staging;
    QVERIFY(staging.Create(App()));
    QVERIFY(WriteFile(staging.NewFile(QStringLiteral("vostrel")), "new"));
    QVERIFY(WriteFile(staging.NewFile(QStringLiteral("out/victim")), "evil"));
    const auto installed = InstallStagedFiles(
        App(), staging, {QStringLiteral("vostrel"), QStringLiteral("out/victim")});
    QVERIFY(!installed);
    // The code matters: a failure for another reason, such as a missing staged file, would not
    // prove that the link was noticed.
    QCOMPARE(installed.Code(), inPathOutside);
    QCOMPARE(Snapshot(App()), before);
    QCOMPARE(Snapshot(Outside()), outsideBefore);
}

// The program's folder "lib" is replaced by a link to a folder outside after the paths were
// checked: at the first rename (before the install reaches lib/) or at the second (lib/ is
// open already). Nothing is written outside either way.
void TestUpdateInstall::linkSwappedInAfterTheCheck_data() {
    QTest::addColumn<int>("swapAtCall");
    QTest::newRow("before the folder is opened") << 1;
    QTest::newRow("while the folder is open") << 2;
}

void TestUpdateInstall::linkSwappedInAfterTheCheck() {
    QFETCH(int, swapAtCall);
    const auto outsideBefore = Snapshot(Outside());
    TUpdateStaging staging;
    QVERIFY(staging.Create(App()));
    // The order sets the moments of the swap: "vostrel" is the first rename and "lib/libnew.so"
    // the second, when lib is already open. "lib/libold.so" adds a file to be replaced in the same
    // folder.
    const QStringList paths{QStringLiteral("vostrel"), QStringLiteral("lib/libnew.so"),
                            QStringLiteral("lib/libold.so")};
    for (const QString& path : paths)
        QVERIFY(WriteFile(staging.NewFile(path), "new " + path.toUtf8()));
    int calls = 0;
    bool swapped = false;
    const TRenameFunction swapThenRename = [&](int fd, const QByteArray& from, int td,
                                               const QByteArray& to) {
        // The swap happens inside the rename function, the one point where the test gets control
        // in the middle of an install.
        if (++calls == swapAtCall) {
            swapped = QFile::rename(App() + QStringLiteral("/lib"),
                                    App() + QStringLiteral("/lib-real")) &&
                      QFile::link(Outside(), App() + QStringLiteral("/lib"));
        }
        // The names are relative to the folder handles fd and td. A handle opened before the swap
        // still stands for the real folder, now "lib-real", and not for the link.
        return RenameInPlace(fd, from, td, to);
    };
    const auto installed = InstallStagedFiles(App(), staging, paths, swapThenRename);
    // The install must fail in both rows, also when its handle still reaches the real folder,
    // since the program's "lib" is no longer that folder.
    QVERIFY(!installed);
    const QString why = QString::fromStdString(installed.Text());
    // Without a swap that worked, the checks below would prove nothing.
    QVERIFY(swapped);
    QVERIFY2(!why.contains(QStringLiteral("cannot restore")) &&
                 !why.contains(QStringLiteral("cannot take back")),
             qPrintable(why));
    QCOMPARE(Snapshot(Outside()), outsideBefore);
    // Everything inside is as it was, in the folder that was swapped away.
    QCOMPARE(ReadFile(App() + QStringLiteral("/vostrel")), QByteArray("old program"));
    QCOMPARE(ReadFile(App() + QStringLiteral("/lib-real/libold.so")), QByteArray("old library"));
    // In the second row the new library may already have been renamed into the real folder; the
    // undo must have taken it out again.
    QVERIFY(!QFileInfo::exists(App() + QStringLiteral("/lib-real/libnew.so")));
}

QTEST_GUILESS_MAIN(TestUpdateInstall)
#include "tst_updateinstall.moc"
