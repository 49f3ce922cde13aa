/*
 * Plays a login banner's life against a small local HTTP server: the local picture is shown first,
 * then a download either replaces it or leads back to it. The banner works on a `TWebImage` that
 * the test owns, so the tests look at two results, what `BannerLoaded` says and the size of the
 * picture now held. The three picture sizes differ, which makes the size enough to tell which one
 * is showing. Each test uses its own cache folder, because a picture cached earlier can stand in
 * when the network fails.
 */
#include "account/LoginBanner.h"

#include "account/LoginExchange.h"
#include "platform/qt/WebImage.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/TestPictures.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The local picture is 404 by 60, the service's big one 400 by 50, its tiny one 4 by 4.
class TestLoginBanner : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    QString FLocal;

    // Starts a download and waits up to ten seconds for its end, successful or not; false means no
    // end was seen. The spy exists before `Start`, but `wait` counts just signals that arrive
    // while it waits, so the end has to come through the event loop and not from inside `Start`.
    static bool RunDownload(TLoginBanner& banner, TWebImage& image, const QString& host) {
        QSignalSpy done(&image, &TWebImage::FetchEnded);
        banner.Start(QUrl(QStringLiteral("http://%1/OA/GetImage.ashx").arg(host)));
        return done.wait(10000);
    }

private slots:
    // Runs once before the tests. The local picture is closed, and so fully written, when `file`
    // goes out of scope here.
    void initTestCase() {
        QVERIFY(FDir.isValid());
        FLocal = FDir.filePath(QStringLiteral("ad.jpg"));
        QFile file(FLocal);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(PlainJpeg(404, 60, Qt::red));
        // The tables rely on the fixtures lying on either side of 1000 bytes: the tiny picture
        // must count as not loaded, the noisy one as loaded. Should an encoder change move one
        // across, this fails first and shows why.
        QVERIFY(PlainJpeg(4, 4, Qt::blue).size() <= 1000);
        QVERIFY(NoisyJpeg(400, 50).size() > 1000);
    }

    void sizeRule_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("noLength");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QSize>("shown");
        const QSize local(404, 60);
        QTest::newRow("big picture")
            << NoisyJpeg(400, 50) << 200 << false << false << true << QSize(400, 50);
        QTest::newRow("tiny picture")
            << PlainJpeg(4, 4, Qt::blue) << 200 << false << false << false << local;
        QTest::newRow("empty answer") << QByteArray() << 200 << false << false << false << local;
        // Same body as the first row, yet not loaded: the rule goes by the size the server
        // reports, not by the bytes that arrive.
        QTest::newRow("no size report")
            << NoisyJpeg(400, 50) << 200 << true << false << false << local;
        QTest::newRow("error status")
            << NoisyJpeg(400, 50) << 500 << false << false << false << local;
        QTest::newRow("dropped") << NoisyJpeg(400, 50) << 200 << false << true << false << local;
        // Big enough, but no picture: the rule says loaded, and the local picture was never
        // replaced.
        QTest::newRow("big non-picture")
            << QByteArray(5000, 'x') << 200 << false << false << true << local;
    }
    void sizeRule() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(bool, noLength);
        QFETCH(bool, drop);
        QFETCH(bool, loaded);
        QFETCH(QSize, shown);
        // A new folder for each row; otherwise the banner cached by "big picture" could be served
        // in the rows where the download fails.
        QTemporaryDir cache;
        TRawHttpServer server;
        server.Answer.Body = body;
        server.Answer.Status = status;
        server.Answer.NoLength = noLength;
        server.Answer.Drop = drop;
        TWebImage image;
        image.SetCacheFolder(cache.path());
        TLoginBanner banner(image, FLocal);
        QVERIFY(banner.LoadLocalPicture());
        QCOMPARE(image.Picture().size(), QSize(404, 60));
        QVERIFY(RunDownload(banner, image, server.Host()));
        QCOMPARE(banner.BannerLoaded(), loaded);
        QCOMPARE(image.Picture().size(), shown);
        QCOMPARE(server.Header(0, "User-Agent"), QByteArray(ServiceUserAgent));
    }

    void cachedBannerWhenTheNetworkFails() {
        QTemporaryDir cache;
        // Held by pointer so that the server can be shut down in the middle of the test. The host
        // text is copied out first, since the second download asks for the same address after the
        // server is gone.
        auto server = std::make_unique<TRawHttpServer>();
        server->Answer.Body = NoisyJpeg(400, 50);
        const QString host = server->Host();
        {
            // Image and banner end with this block, so the cache folder is all that links the
            // first download to the second.
            TWebImage image;
            image.SetCacheFolder(cache.path());
            TLoginBanner banner(image, FLocal);
            QVERIFY(RunDownload(banner, image, host));
            QVERIFY(banner.BannerLoaded());
        }
        server.reset(); // the next dialog finds no server
        TWebImage image;
        image.SetCacheFolder(cache.path());
        TLoginBanner banner(image, FLocal);
        QVERIFY(banner.LoadLocalPicture());
        QVERIFY(RunDownload(banner, image, host));
        // A banner from the cache counts as loaded just like a fresh one, and `LastSource` is what
        // tells them apart.
        QVERIFY(banner.BannerLoaded());
        QCOMPARE(image.LastSource(), TWebImage::wsCache);
        QCOMPARE(image.Picture().size(), QSize(400, 50));
    }

    void missingLocalPicture() {
        QTemporaryDir cache;
        TRawHttpServer server;
        server.Answer.Body = PlainJpeg(4, 4, Qt::blue);
        TWebImage image;
        image.SetCacheFolder(cache.path());
        TLoginBanner banner(image, FDir.filePath(QStringLiteral("none.jpg")));
        QVERIFY(!banner.LoadLocalPicture());
        QVERIFY(image.Picture().isNull());
        QVERIFY(RunDownload(banner, image, server.Host()));
        // Putting the local picture back fails too; the tiny one stays.
        QCOMPARE(image.Picture().size(), QSize(4, 4));
    }

    // Each failed load of the local picture is reported with its path: the creation step's and
    // the one at the end of a download; loads that succeed and a kept banner report nothing.
    void localPictureFailuresAreReported_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("reports");
        QTest::newRow("missing, tiny answer") << false << PlainJpeg(4, 4, Qt::blue) << 2;
        QTest::newRow("missing, big answer") << false << NoisyJpeg(400, 50) << 1;
        QTest::newRow("present, tiny answer") << true << PlainJpeg(4, 4, Qt::blue) << 0;
    }
    void localPictureFailuresAreReported() {
        QFETCH(bool, present);
        QFETCH(QByteArray, body);
        QFETCH(int, reports);
        QTemporaryDir cache;
        TRawHttpServer server;
        server.Answer.Body = body;
        TWebImage image;
        image.SetCacheFolder(cache.path());
        const QString local = present ? FLocal : FDir.filePath(QStringLiteral("none.jpg"));
        TLoginBanner banner(image, local);
        QStringList reported;
        // Set before the first load, or the report of the creation step would be missed.
        banner.OnLocalPictureFailed = [&reported](const QString& path) { reported << path; };
        QCOMPARE(banner.LoadLocalPicture(), present);
        QCOMPARE(reported.size(), present ? 0 : 1);
        QVERIFY(RunDownload(banner, image, server.Host()));
        // Expects `reports` copies of the path. With the file missing, the first load gives one; a
        // tiny answer makes the banner load the local picture again, giving the second, while a
        // big answer is kept and adds none.
        QCOMPARE(reported, QStringList(reports, local));
    }

    void bannerAddress() {
        // The host is a string macro fixed at build time, so the expected address follows the
        // build's setting and just the scheme and path are spelled out here.
        QCOMPARE(BannerUrl().toString(), QStringLiteral("http://") +
                                             QStringLiteral(VOSTREL_IMAGE_HOST) +
                                             QStringLiteral("/OA/GetImage.ashx"));
    }
};

QTEST_MAIN(TestLoginBanner)
#include "tst_loginbanner.moc"
