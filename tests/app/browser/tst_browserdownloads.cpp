/*
 * Drives real downloads from a web page through TBrowserDownloads and checks the saved file, the
 * notices, the shelf and what is left in the folder. initTestCase builds one server, profile, page
 * and shelf that all tests share, in slot order. A download test first calls UseFolder to name its
 * own folder, then clicks a link and waits for DownloadEnded, whose two values are the saved path
 * (empty when nothing was saved) and a message. Notices and opened URLs pile up in members, so a
 * test that checks them clears them before its click.
 */
#include "app/BrowserDownloads.h"
#include "app/BrowserPage.h"
#include "app/BrowserPermissions.h"
#include "app/DownloadShelf.h"

#include "tests/support/RawHttpServer.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UrlRecorder.h"

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <sys/stat.h>
#include <sys/time.h>
#include <zlib.h>

namespace {

// A one-page PDF, made as the site would serve study material.
QByteArray MakePdf() {
    // The writer puts its output into the buffer as the painter works. painter.end() has to come
    // before the bytes are read, since the end of the document is written only then.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    painter.drawText(QPointF(100, 100), QStringLiteral("讲义 第一章"));
    painter.end();
    return buffer.data();
}

// Appends the low bytes of value, lowest first, whatever the byte order of the machine: Put(out,
// 20, 2) adds 20 and then 0. At most 4 bytes make sense, as a shift by 32 or more is undefined for
// a quint32.
void Put(QByteArray& out, quint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xff);
}

// A zip archive of stored files, enough for an archive the learner would download.
QByteArray MakeZip(const QList<QPair<QByteArray, QByteArray>>& files) {
    // Two buffers grow side by side: out takes each file's header, name and data, while directory
    // takes a second record for the same file. The directory can be appended only after the last
    // file, because its place and size go into the closing record.
    QByteArray out, directory;
    for (const auto& [name, data] : files) {
        const quint32 crc =
            ::crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()));
        // Must be read before the header is added, because the directory record points at the
        // start of the header. With the two files of initTestCase the first offset is 0 and the
        // second is 60: 30 header bytes, 13 name bytes and 17 data bytes.
        const quint32 offset = quint32(out.size());
        Put(out, 0x04034b50, 4);
        Put(out, 20, 2), Put(out, 0, 2), Put(out, 0, 2), Put(out, 0, 2), Put(out, 0, 2);
        // The size is written twice because the data is stored as it is: packed and unpacked size
        // are equal.
        Put(out, crc, 4), Put(out, quint32(data.size()), 4), Put(out, quint32(data.size()), 4);
        Put(out, quint32(name.size()), 2), Put(out, 0, 2);
        out += name + data;
        Put(directory, 0x02014b50, 4);
        Put(directory, 20, 2), Put(directory, 20, 2), Put(directory, 0, 2), Put(directory, 0, 2);
        Put(directory, 0, 2), Put(directory, 0, 2);
        Put(directory, crc, 4), Put(directory, quint32(data.size()), 4);
        Put(directory, quint32(data.size()), 4), Put(directory, quint32(name.size()), 2);
        Put(directory, 0, 2), Put(directory, 0, 2), Put(directory, 0, 2), Put(directory, 0, 2);
        Put(directory, 0, 4), Put(directory, offset, 4);
        directory += name;
    }
    // The directory starts here, so this is taken before it is appended. For the two files of
    // initTestCase it is 109: 60 bytes for the first, then 30 + 11 + 8 for the second.
    const quint32 at = quint32(out.size());
    out += directory;
    Put(out, 0x06054b50, 4), Put(out, 0, 2), Put(out, 0, 2);
    Put(out, quint32(files.size()), 2), Put(out, quint32(files.size()), 2);
    Put(out, quint32(directory.size()), 4), Put(out, at, 4), Put(out, 0, 2);
    return out;
}

// Hidden entries count too, so a leftover folder whose name starts with a dot is seen. The
// explicit sort gives the plain QString order that the tests use for their expected lists. A
// folder that does not exist gives an empty list.
QStringList Entries(const QString& folder) {
    QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                 QDir::NoDotAndDotDot);
    entries.sort();
    return entries;
}

// Counts hidden windows as well as visible ones, so the result reaches 0 only when the windows are
// really deleted.
int BrowserWindows() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return int(std::count_if(windows.cbegin(), windows.cend(), [](QWidget* w) {
        return qobject_cast<TBrowserWindow*>(w) != nullptr;
    }));
}

} // namespace

// Qt Test runs the slots in the order declared here, on one object, so the fixture, the recorded
// notices and the server's routes carry over from test to test. FScratch is declared first and is
// therefore destroyed last of the members.
class TestBrowserDownloads : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void downloads_data();
    void downloads();
    void cancelLeavesNothing();
    void folderThatCannotBeMadeSaysSo();
    void abandonedPartialGoesAtTheNextDownload();
    void sizeText_data();
    void sizeText();

private:
    void Click(const QString& id);
    QString UseFolder(const QString& name);

    QTemporaryDir FScratch;
    TRawHttpServer FServer;
    QByteArray FPdf, FZip, FLarge;
    QWebEngineProfile* FProfile = nullptr;
    QWidget* FHost = nullptr;
    QWebEngineView* FView = nullptr;
    TBrowserPage* FPage = nullptr;
    TDownloadShelf* FShelf = nullptr;
    TBrowserDownloads* FDownloads = nullptr;
    QStringList FNotices;
    // The click handler of the latest notice; running it stands in for the user's click on that
    // notice.
    std::function<void()> FLastClick;
    TUrlRecorder FOpened;
};

void TestBrowserDownloads::initTestCase() {
    // Both variables point into the scratch folder before the profile and the downloads object are
    // made. UseFolder relies on them: it writes its file below "config" and names folders relative
    // to "home".
    qputenv("HOME", QFile::encodeName(FScratch.filePath(QStringLiteral("home"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FScratch.filePath(QStringLiteral("config"))));
    // From here on QDesktopServices hands file URLs to FOpened instead of starting a file manager,
    // which lets downloads() compare what was opened.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &FOpened, "Open");
    FPdf = MakePdf();
    QVERIFY(FPdf.startsWith("%PDF"));
    FZip = MakeZip({{"第一章.txt", "第一章 内容\n"}, {"answers.txt", "1 A\n2 C\n"}});
    FLarge = QByteArray(4 * 1024 * 1024, 'x');

    const QByteArray page = R"(<!doctype html><meta charset="utf-8"><title>资料</title>
<a id="pdf" href="/lecture">讲义</a>
<a id="zip" href="/files/pack.zip">资料包</a>
<a id="attribute" href="/notes.txt" download="笔记.txt">笔记</a>
<a id="blank" href="/lecture" target="_blank">讲义（新窗口）</a>
<a id="hostile" href="/hostile">?</a>
<a id="cut" href="/cut">断开</a>
<a id="large" href="/large">大文件</a>)";
    FServer.Route("/page", {.Body = page, .ContentType = "text/html; charset=utf-8"});
    FServer.Route("/lecture", {.Body = FPdf,
                               .ContentType = "application/pdf",
                               .Headers = {{"Content-Disposition",
                                            "attachment; filename=\"lecture.pdf\"; "
                                            "filename*=UTF-8''%E8%AE%B2%E4%B9%89.pdf"}}});
    FServer.Route("/files/pack.zip", {.Body = FZip, .ContentType = "application/zip"});
    FServer.Route("/notes.txt",
                  {.Body = "笔记：第一章\n", .ContentType = "text/plain; charset=utf-8"});
    // The header's name, once percent-decoded, holds two steps up the folder tree, a leading dot
    // and a line break. The body is a shell script, which gives the check on execute bits a
    // meaning.
    FServer.Route("/hostile",
                  {.Body = "#!/bin/sh\necho hi\n",
                   .ContentType = "application/octet-stream",
                   .Headers = {{"Content-Disposition",
                                "attachment; filename*=UTF-8''..%2F..%2F.profile%0A.sh"}}});
    // The body is 4 MiB but the server is told to cut after 64 KiB, so this download starts and
    // then fails.
    FServer.Route("/cut", {.Body = FLarge,
                           .ContentType = "application/pdf",
                           .Headers = {{"Content-Disposition", "attachment; filename=\"cut.pdf\""}},
                           .CutAfter = 64 * 1024});
    FServer.Route("/large",
                  {.Body = FLarge,
                   .ContentType = "application/octet-stream",
                   .Headers = {{"Content-Disposition", "attachment; filename=\"large.bin\""}}});

    FProfile = new QWebEngineProfile(this);
    // Title and text are joined with '|' so that one string comparison covers both. The same
    // function goes to the permissions and to the downloads, so notices from either would land in
    // FNotices.
    const TClickableNotice notice = [this](const QString& title, const QString& text,
                                           std::function<void()> clicked) {
        FNotices << title + u'|' + text;
        FLastClick = std::move(clicked);
    };
    new TBrowserPermissions(FProfile, notice);
    FHost = new QWidget;
    FHost->resize(800, 600);
    auto* layout = new QVBoxLayout(FHost);
    FView = new QWebEngineView(FHost);
    FPage = new TBrowserPage(FProfile, FView);
    FView->setPage(FPage);
    layout->addWidget(FView, 1);
    FShelf = new TDownloadShelf(FHost);
    layout->addWidget(FShelf);
    FDownloads = new TBrowserDownloads(FProfile, FShelf, notice, this);
    FHost->show();
    // The spy exists before load() is called, so the signal cannot be missed. The second check
    // reads the signal's own flag, since loadFinished is also sent for a failed load.
    QSignalSpy loaded(FPage, &QWebEnginePage::loadFinished);
    FPage->load(QUrl(FServer.Url(QStringLiteral("/page"))));
    QVERIFY(loaded.wait(20000));
    QVERIFY(loaded.first().first().toBool());
}

void TestBrowserDownloads::cleanupTestCase() {
    // The order matters: a web page must be gone before its profile. Windows opened by links go
    // first, then the host with its view and page, then the downloads object, and the profile
    // last.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<TBrowserWindow*>(widget))
            delete widget;
    delete FHost;
    delete FDownloads;
    delete FProfile;
}

void TestBrowserDownloads::Click(const QString& id) {
    // A page opens a new window only from the learner's own click: that link gets a real one.
    if (id != QLatin1String("blank")) {
        FPage->runJavaScript(QStringLiteral("document.getElementById('%1').click()").arg(id));
        return;
    }
    QPoint at;
    bool found = false;
    // Asks the page for the centre of the link. The answer comes back later through the event
    // loop, so the code waits for found, which is set only when two coordinates arrived.
    FPage->runJavaScript(QStringLiteral("(function() { var r = document.getElementById('%1')"
                                        ".getBoundingClientRect(); return [r.left + r.width / 2, "
                                        "r.top + r.height / 2]; })()")
                             .arg(id),
                         [&](const QVariant& centre) {
                             const QVariantList xy = centre.toList();
                             at = QPoint(qRound(xy.value(0).toDouble()),
                                         qRound(xy.value(1).toDouble()));
                             found = xy.size() == 2;
                         });
    QTRY_VERIFY_WITH_TIMEOUT(found, 5000);
    // The web view draws and takes input through a child widget, its focus proxy; a mouse event
    // sent to the view itself would not reach the page.
    QTest::mouseClick(FView->focusProxy(), Qt::LeftButton, {}, at);
}

// Each case has a download folder of its own, named in user-dirs.dirs.
QString TestBrowserDownloads::UseFolder(const QString& name) {
    // Only names the folder and does not create it. "cancel" gives home/cancel in the scratch
    // folder, which is the same place as $HOME/cancel in the file written below. The one
    // TBrowserDownloads object lives through all tests, so they count on the file being read again
    // for a later download.
    const QString folder = FScratch.filePath(QStringLiteral("home/") + name);
    WriteFile(FScratch.filePath(QStringLiteral("config/user-dirs.dirs")),
              "XDG_DOWNLOAD_DIR=\"$HOME/" + name.toUtf8() + "\"\n");
    return folder;
}

// An empty content column means the bytes the server sends for the link, which downloads() fills
// in. HOSTILE is a marker and not a file name: that row leaves the final name open and checks its
// properties. The "name taken" rows expect a number before the extension, the first one that is
// free.
void TestBrowserDownloads::downloads_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("saved"); // empty: nothing may be saved
    QTest::addColumn<QByteArray>("content");
    const QByteArray pdf = MakePdf();
    QTest::newRow("attachment with a chinese name")
        << "pdf" << QStringList() << QStringLiteral("讲义.pdf") << QByteArray();
    QTest::newRow("zip") << "zip" << QStringList() << QStringLiteral("pack.zip") << QByteArray();
    QTest::newRow("download attribute")
        << "attribute" << QStringList() << QStringLiteral("笔记.txt")
        << QByteArray("笔记：第一章\n");
    QTest::newRow("target _blank")
        << "blank" << QStringList() << QStringLiteral("讲义.pdf") << QByteArray();
    QTest::newRow("name taken") << "pdf" << QStringList{QStringLiteral("讲义.pdf")}
                                << QStringLiteral("讲义 (1).pdf") << QByteArray();
    QTest::newRow("name taken twice")
        << "pdf" << QStringList{QStringLiteral("讲义.pdf"), QStringLiteral("讲义 (1).pdf")}
        << QStringLiteral("讲义 (2).pdf") << QByteArray();
    QTest::newRow("path in the name") << "hostile" << QStringList() << QStringLiteral("HOSTILE")
                                      << QByteArray("#!/bin/sh\necho hi\n");
    QTest::newRow("connection cut") << "cut" << QStringList() << QString() << QByteArray();
}

void TestBrowserDownloads::downloads() {
    QFETCH(QString, link);
    QFETCH(QStringList, existing);
    QFETCH(QString, saved);
    QFETCH(QByteArray, content);
    if (content.isEmpty())
        content = link == QLatin1String("zip") ? FZip : FPdf;
    // The row's tag is the folder name, so rows never see each other's files.
    const QString folder = UseFolder(QString::fromUtf8(QTest::currentDataTag()));
    // Each existing file holds its own name after "kept", so that an overwritten or swapped file
    // shows up in the check further down.
    for (const QString& name : existing)
        QVERIFY(WriteFile(folder + u'/' + name, "kept " + name.toUtf8()));
    FNotices.clear();
    FOpened.Urls.clear();
    QSignalSpy ended(FDownloads, &TBrowserDownloads::DownloadEnded);
    Click(link);
    QVERIFY(ended.wait(20000));
    const QString path = ended.first().value(0).toString();
    const QString text = ended.first().value(1).toString();
    QCOMPARE(FDownloads->Running(), 0);

    // The branch for a failed download: no path, a message that says so, exactly one notice, and a
    // folder as it was before. The folder check retries for up to 5 seconds, so the removal may
    // come after the signal.
    if (saved.isEmpty()) {
        QCOMPARE(path, QString());
        QVERIFY2(text.startsWith(QStringLiteral("下载失败")), qPrintable(text));
        QCOMPARE(FNotices.size(), 1);
        QVERIFY2(FNotices.first().startsWith(QStringLiteral("下载失败|")), qPrintable(FNotices[0]));
        // No partial file, no private folder: only what was there.
        QTRY_COMPARE_WITH_TIMEOUT(Entries(folder), existing, 5000);
        return;
    }
    if (saved == QLatin1String("HOSTILE")) {
        // Whatever the name became, it is one plain file right in the folder.
        QCOMPARE(QFileInfo(path).absolutePath(), folder);
        saved = QFileInfo(path).fileName();
        QVERIFY2(!saved.startsWith(u'.') && !saved.contains(u'\n'), qPrintable(saved));
    }
    QCOMPARE(path, folder + u'/' + saved);
    QCOMPARE(ReadAll(path), content);
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    // No execute bit for owner, group or others, whatever the file holds; the script of the
    // hostile row must arrive as plain data.
    QCOMPARE(st.st_mode & 0111, 0u);
    QStringList expected = existing;
    expected << saved;
    // Needed because a new name can sort before an old one: in "讲义 (1).pdf" the space comes before
    // the dot of "讲义.pdf", so the appended name moves to the front.
    expected.sort();
    QCOMPARE(Entries(folder), expected);
    for (const QString& name : existing)
        QCOMPARE(ReadAll(folder + u'/' + name), "kept " + name.toUtf8());
    // The notice names the file; its click opens the folder.
    QCOMPARE(FNotices, QStringList{QStringLiteral("下载完成|") + saved});
    QVERIFY(FLastClick);
    FLastClick();
    // Exactly one URL, that of the folder and not of the file.
    QCOMPARE(FOpened.Urls, QList<QUrl>{QUrl::fromLocalFile(folder)});
    QVERIFY(FShelf->isVisibleTo(FHost));
    // A window opened for the download alone is gone again.
    QTRY_COMPARE_WITH_TIMEOUT(BrowserWindows(), 0, 5000);
}

void TestBrowserDownloads::cancelLeavesNothing() {
    const QString folder = UseFolder(QStringLiteral("cancel"));
    // Replaces the route for this test: the server sends 512 KiB of the 4 MiB and then stalls,
    // which keeps the download running long enough to be cancelled.
    FServer.Route("/large",
                  {.Body = FLarge,
                   .ContentType = "application/octet-stream",
                   .Headers = {{"Content-Disposition", "attachment; filename=\"large.bin\""}},
                   .CutAfter = 512 * 1024,
                   .Stall = true});
    // The connection stays open after the first bytes: the download runs until cancelled.
    FNotices.clear();
    QSignalSpy ended(FDownloads, &TBrowserDownloads::DownloadEnded);
    Click(QStringLiteral("large"));
    QTRY_COMPARE_WITH_TIMEOUT(FDownloads->Running(), 1, 20000);
    // The shelf may still hold entries of earlier downloads, so the button is picked by being
    // visible and by its label.
    QList<QPushButton*> buttons = FShelf->findChildren<QPushButton*>();
    QPushButton* running = nullptr;
    for (QPushButton* button : buttons)
        if (button->isVisible() && button->text() == QStringLiteral("取消"))
            running = button;
    QVERIFY(running);
    running->click();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10000);
    QCOMPARE(ended.first().value(0).toString(), QString());
    QCOMPARE(ended.first().value(1).toString(), QStringLiteral("已取消"));
    QTRY_COMPARE_WITH_TIMEOUT(Entries(folder), QStringList(), 5000);
    // The user cancelled it on purpose, so unlike a failure it gives no notice.
    QCOMPARE(FNotices, QStringList());
}

void TestBrowserDownloads::folderThatCannotBeMadeSaysSo() {
    // The named download folder would be under a file: nothing can be saved, and the learner
    // hears why.
    QVERIFY(WriteFile(FScratch.filePath(QStringLiteral("home/plain")), "a file"));
    // "plain" is a regular file, so no folder can be made below it, not even by root, which a
    // folder without write permission would not guarantee.
    const QString folder = UseFolder(QStringLiteral("plain/下载"));
    FNotices.clear();
    QSignalSpy ended(FDownloads, &TBrowserDownloads::DownloadEnded);
    Click(QStringLiteral("pdf"));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
    QCOMPARE(ended.first().value(0).toString(), QString());
    QCOMPARE(ended.first().value(1).toString(),
             QStringLiteral("下载失败：无法写入下载文件夹 ") + folder);
    QCOMPARE(FNotices.size(), 1);
    QVERIFY(FNotices.first().startsWith(QStringLiteral("下载失败|讲义.pdf")));
    QCOMPARE(FDownloads->Running(), 0);
    // The file in the way must come through unchanged.
    QCOMPARE(ReadAll(FScratch.filePath(QStringLiteral("home/plain"))), QByteArray("a file"));
}

void TestBrowserDownloads::abandonedPartialGoesAtTheNextDownload() {
    // A run that was killed during a download left its private folder behind.
    const QString folder = UseFolder(QStringLiteral("abandoned"));
    const QString left = folder + QStringLiteral("/.vostrel-Ab12Cd");
    QVERIFY(WriteFile(left + QStringLiteral("/lecture.pdf.download"), "half"));
    // Sets the folder's access and modification times 300 seconds back. This has to follow
    // WriteFile, because creating a file in a folder renews the folder's modification time.
    const struct timeval old[2] = {{::time(nullptr) - 300, 0}, {::time(nullptr) - 300, 0}};
    QVERIFY(::utimes(QFile::encodeName(left).constData(), old) == 0);
    QSignalSpy ended(FDownloads, &TBrowserDownloads::DownloadEnded);
    Click(QStringLiteral("pdf"));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
    QCOMPARE(ended.first().value(0).toString(), folder + QStringLiteral("/讲义.pdf"));
    // One exact comparison proves two removals: the old private folder and whatever the new
    // download used besides its final file. It does not retry, so both must be gone once
    // DownloadEnded is seen.
    QCOMPARE(Entries(folder), QStringList{QStringLiteral("讲义.pdf")});
}

void TestBrowserDownloads::sizeText_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("bytes") << qint64(512) << QStringLiteral("512 B");
    QTest::newRow("kilobytes") << qint64(1536) << QStringLiteral("1.5 KB");
    // 1048575 / 1024 is 1023.999, which would round to "1024.0 KB"; the text has to move on to the
    // next unit instead.
    QTest::newRow("just under a megabyte") << qint64(1048575) << QStringLiteral("1.0 MB");
    QTest::newRow("megabytes") << qint64(200) * 1024 * 1024 << QStringLiteral("200.0 MB");
    // The cast comes first so that the product is computed in 64 bits: 3 GiB is 3221225472, more
    // than a 32-bit int holds. Gigabytes show two decimals, the units below them one, and bytes
    // none.
    QTest::newRow("gigabytes") << qint64(3) * 1024 * 1024 * 1024 << QStringLiteral("3.00 GB");
}

void TestBrowserDownloads::sizeText() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(DownloadSizeText(bytes), text);
}

// Widgets and the web view need a full QApplication. The moc include after it is required because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestBrowserDownloads)
#include "tst_browserdownloads.moc"
