/*
 * Tests a widget that fetches a picture over HTTP, shows it and keeps a copy in a cache folder.
 * Each fetching test scripts a server through its Answer, points a widget at it with MakeImage and
 * checks the picture, its source, the progress reports and the requests received. Most go through
 * Fetch, which waits for FetchEnded; the tests of restarting and destroying call Start themselves,
 * because they act while a fetch is running. The Answer has to be set before the fetch it is meant
 * for.
 */
#include "platform/qt/WebImage.h"

#include "tests/support/RawHttpServer.h"
#include "tests/support/TestPictures.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestWebImage : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FCache;

    // The 400 ms read time-out is what the delays in the failure rows are measured against. The
    // cache gets a subfolder, so files a test writes beside it are not counted as cache entries.
    std::unique_ptr<TWebImage> MakeImage(const QString& host) {
        auto image = std::make_unique<TWebImage>();
        image->SetCacheFolder(FCache->path() + QStringLiteral("/cache"));
        image->SetUrl(QUrl(QStringLiteral("http://%1/OA/GetImage.ashx").arg(host)));
        image->SetUserAgent("TestAgent/1.0");
        image->SetReadTimeout(400);
        return image;
    }
    // True means that the fetch ended exactly once, not that a picture came: failed fetches return
    // true as well. The end has to arrive through the event loop, as wait() looks for a signal
    // emitted after it is called.
    static bool Fetch(TWebImage& image) {
        QSignalSpy done(&image, &TWebImage::FetchEnded);
        image.Start();
        return done.wait(10000) && done.size() == 1;
    }

private slots:
    // Runs before each test function and each data row, so no row finds a cached picture left by
    // another.
    void init() {
        FCache = std::make_unique<QTemporaryDir>();
        QVERIFY(FCache->isValid());
    }

    void fetchShowsThePictureAndReportsItsSize() {
        TRawHttpServer server;
        server.Answer.Body = NoisyJpeg(400, 50);
        server.Answer.ContentType = "image/jpeg";
        auto image = MakeImage(server.Host());
        QSignalSpy progress(image.get(), &TWebImage::DownloadProgress);
        QVERIFY(Fetch(*image));
        QCOMPARE(image->Picture().size(), QSize(400, 50));
        QCOMPARE(image->LastSource(), TWebImage::wsNetwork);
        QVERIFY(!progress.isEmpty());
        // The second argument of a progress report is the total size; here it must match the body
        // the server sent.
        QCOMPARE(progress.last().at(1).toLongLong(), qint64(server.Answer.Body.size()));
        QCOMPARE(server.Requests.size(), 1);
        QCOMPARE(server.Header(0, "User-Agent"), QByteArray("TestAgent/1.0"));
        QCOMPARE(QDir(image->CacheFolder()).entryList(QDir::Files).size(), 1);
    }

    // Without a length from the server the total is unknown, and each report must then carry -1
    // instead of a guess.
    void unknownSizeIsReportedAsSuch() {
        TRawHttpServer server;
        server.Answer.Body = NoisyJpeg(400, 50);
        server.Answer.NoLength = true;
        auto image = MakeImage(server.Host());
        QSignalSpy progress(image.get(), &TWebImage::DownloadProgress);
        QVERIFY(Fetch(*image));
        QCOMPARE(image->Picture().size(), QSize(400, 50));
        QVERIFY(!progress.isEmpty());
        for (const auto& report : progress)
            QCOMPARE(report.at(1).toLongLong(), qint64(-1));
    }

    void networkFailureFallsBackToTheCache_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("refused");
        QTest::newRow("error status") << 500 << false << 0 << false;
        QTest::newRow("dropped") << 200 << true << 0 << false;
        // The 200 ms delay stays below the 400 ms time-out, so the dropped connection is what ends
        // the fetch. In the next row 1500 ms is past it, and the time-out does.
        QTest::newRow("dropped while the server works") << 200 << true << 200 << false;
        QTest::newRow("time-out") << 200 << false << 1500 << false;
        QTest::newRow("refused") << 200 << false << 0 << true;
    }
    void networkFailureFallsBackToTheCache() {
        QFETCH(int, status);
        QFETCH(bool, drop);
        QFETCH(int, delay);
        QFETCH(bool, refused);
        // Held by pointer so that the "refused" row can destroy the server and leave nothing
        // listening at the address the widget uses.
        auto server = std::make_unique<TRawHttpServer>();
        const QByteArray good = NoisyJpeg(400, 50);
        server->Answer.Body = good;
        auto image = MakeImage(server->Host());
        QVERIFY(Fetch(*image));
        // A file that cannot be loaded is reported by false.
        QVERIFY(!image->LoadFromFile(FCache->filePath(QStringLiteral("missing.jpg"))));

        // Something else is shown meanwhile; the failure brings the cached copy back.
        const QString other = FCache->filePath(QStringLiteral("other.jpg"));
        // The sizes tell the sources apart: 10x10 is this file, 20x20 the failing answer, 400x50
        // the cached copy. Without this step a widget that simply kept its old picture would pass.
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(PlainJpeg(10, 10, Qt::red));
        file.close();
        QVERIFY(image->LoadFromFile(other));
        QCOMPARE(image->Picture().size(), QSize(10, 10));

        server->Answer.Status = status;
        server->Answer.Drop = drop;
        server->Answer.DelayMs = delay;
        server->Answer.Body = PlainJpeg(20, 20, Qt::green); // an error page that is a picture
        if (refused)
            server.reset();
        QSignalSpy progress(image.get(), &TWebImage::DownloadProgress);
        QVERIFY(Fetch(*image));
        QCOMPARE(image->LastSource(), TWebImage::wsCache);
        QCOMPARE(image->Picture().size(), QSize(400, 50));
        // The fallback reports progress once, with the size of the cached bytes as the total.
        QCOMPARE(progress.size(), 1);
        QCOMPARE(progress.last().at(1).toLongLong(), qint64(good.size()));
        if (server)
            QCOMPARE(server->Requests.size(), 2); // the good fetch and the failed one, once
    }

    void failureWithoutCacheChangesNothing() {
        TRawHttpServer server;
        server.Answer.Status = 404;
        server.Answer.Body = NoisyJpeg(400, 50); // an error page must not count as the picture
        auto image = MakeImage(server.Host());
        QSignalSpy progress(image.get(), &TWebImage::DownloadProgress);
        // FetchEnded comes for a failed fetch too, even with nothing to fall back on.
        QVERIFY(Fetch(*image));
        QVERIFY(progress.isEmpty());
        QVERIFY(image->Picture().isNull());
        QCOMPARE(image->LastSource(), TWebImage::wsNone);
        QVERIFY(QDir(image->CacheFolder()).entryList(QDir::Files).isEmpty());
    }

    // Only a raster picture of a banner's size is shown: no text, no vector picture (which
    // would draw a local file it names), no side above the bound.
    void answerIsShownOnlyAsABanner_data() {
        QTest::addColumn<QByteArray>("body"); // "<svg>": an SVG naming a local picture
        QTest::addColumn<QSize>("shown");     // empty: nothing shown
        // Encodes a plain red picture in memory, so each row controls both format and size.
        const auto encoded = [](QSize size, const char* format) {
            QImage picture(size, QImage::Format_RGB32);
            picture.fill(Qt::red);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, format);
            return bytes;
        };
        // Taken from the class, so the rows follow the bound if it changes. The other side is just
        // 2 pixels, which keeps the oversized pictures small in bytes.
        const int side = TWebImage::MaxPictureSide;
        QTest::newRow("text") << QByteArray(3000, 'x') << QSize();
        QTest::newRow("vector picture naming a file") << QByteArray("<svg>") << QSize();
        QTest::newRow("one pixel too wide") << encoded({side + 1, 2}, "PNG") << QSize();
        QTest::newRow("one pixel too tall") << encoded({2, side + 1}, "PNG") << QSize();
        QTest::newRow("widest") << encoded({side, 2}, "PNG") << QSize(side, 2);
        QTest::newRow("BMP") << encoded({30, 20}, "BMP") << QSize(30, 20);
    }
    void answerIsShownOnlyAsABanner() {
        QFETCH(QByteArray, body);
        QFETCH(QSize, shown);
        // The real body is built here because the data function runs before init() has made this
        // row's folder. The named picture is saved first, so a renderer that followed the
        // reference would find something to draw.
        if (body == "<svg>") {
            const QString local = FCache->filePath(QStringLiteral("local.png"));
            QVERIFY(QImage(QSize(10, 10), QImage::Format_RGB32).save(local, "PNG"));
            body = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/"
                   "xlink' width='100' height='100'><image width='100' height='100' xlink:href='" +
                   local.toUtf8() + "'/></svg>";
        }
        TRawHttpServer server;
        server.Answer.Body = body;
        auto image = MakeImage(server.Host());
        QVERIFY(Fetch(*image));
        // A default QSize is -1 by -1, while a null picture reports 0 by 0, hence the conversion.
        QCOMPARE(image->Picture().size(), shown.isEmpty() ? QSize(0, 0) : shown);
        QCOMPARE(image->LastSource(), shown.isEmpty() ? TWebImage::wsNone : TWebImage::wsNetwork);
    }

    void restartAbandonsTheRunningFetch() {
        TRawHttpServer server;
        server.Answer.Body = NoisyJpeg(400, 50);
        server.Answer.DelayMs = 200;
        auto image = MakeImage(server.Host());
        // Well above the 200 ms delay, so that no time-out can end either fetch.
        image->SetReadTimeout(5000);
        QSignalSpy done(image.get(), &TWebImage::FetchEnded);
        image->Start();
        QVERIFY(image->IsBusy());
        image->Start();
        QVERIFY(done.wait(10000));
        // Leaves time for a late end of the abandoned fetch to arrive; the count must still be 1.
        QTest::qWait(400);
        QCOMPARE(done.size(), 1);
        QVERIFY(!image->IsBusy());
        QCOMPARE(image->Picture().size(), QSize(400, 50));
    }

    void destroyedWhileFetchingReportsNothing() {
        TRawHttpServer server;
        server.Answer.Body = NoisyJpeg(400, 50);
        server.Answer.DelayMs = 300;
        auto image = MakeImage(server.Host());
        int done = 0;
        connect(image.get(), &TWebImage::FetchEnded, this, [&done] { ++done; });
        image->Start();
        // Waits until the server has the request, so the widget is destroyed in mid-fetch. The 500
        // ms afterwards outlast the 300 ms delay of the answer.
        QTRY_COMPARE(server.Requests.size(), 1);
        image.reset();
        QTest::qWait(500);
        QCOMPARE(done, 0);
    }

    void clickIsReported() {
        TWebImage image;
        image.resize(404, 60);
        QSignalSpy clicked(&image, &TWebImage::Clicked);
        QTest::mouseClick(&image, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(clicked.size(), 1);
        // The right button must leave the count at 1.
        QTest::mouseClick(&image, Qt::RightButton, {}, QPoint(10, 10));
        QCOMPARE(clicked.size(), 1);
    }
};

QTEST_MAIN(TestWebImage)
#include "tst_webimage.moc"
