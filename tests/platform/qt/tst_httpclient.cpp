/*
 * Checks an HTTP client by sending real requests to a scripted server and comparing both ends. A
 * case fills in the server's Answer before the call, since Get and Post return only with a
 * finished THttpResult. It then reads that result and, where the request itself matters, what the
 * server recorded under index 0, the first request. Every case builds its own client, so limits
 * set in one do not reach another.
 */
#include "platform/qt/HttpClient.h"
#include "platform/qt/ModalWait.h"
#include "tests/support/RawHttpServer.h"

#include <QtTest>

class TestHttpClient : public QObject {
    Q_OBJECT

private slots:
    void success() {
        TRawHttpServer server;
        server.Answer.Body = "hello";
        THttpClient http;
        http.SetUserAgent("Agent/1");
        bool waiting = false;
        // Get blocks this function, so the zero timer can fire in time only from an event loop
        // running inside the call; otherwise the flag stays false.
        QTimer::singleShot(0, [&] { waiting = TModalWait::IsActive(); });
        const THttpResult r = http.Get(QUrl("http://" + server.Host() + "/p?q=1"));
        QVERIFY(r.Ok);
        QCOMPARE(r.Status, 200);
        QCOMPARE(r.Body, QByteArray("hello"));
        QVERIFY(r.Error.isEmpty());
        QVERIFY(waiting); // the request ran inside a modal wait
        QVERIFY(!TModalWait::IsActive());
        QCOMPARE(server.RequestLine(0), QByteArray("GET /p?q=1 HTTP/1.1"));
        QCOMPARE(server.Header(0, "User-Agent"), QByteArray("Agent/1"));
    }

    void postSendsBodyAndType() {
        TRawHttpServer server;
        server.Answer.Body = "ok";
        THttpClient http;
        const THttpResult r =
            http.Post(QUrl("http://" + server.Host() + "/x"), "abc", "application/octet-stream");
        QVERIFY(r.Ok);
        QCOMPARE(server.RequestLine(0), QByteArray("POST /x HTTP/1.1"));
        QCOMPARE(server.Header(0, "Content-Type"), QByteArray("application/octet-stream"));
        QCOMPARE(server.Header(0, "Content-Length"), QByteArray("3"));
    }

    void errorStatusKeepsBody() {
        TRawHttpServer server;
        server.Answer.Status = 500;
        server.Answer.Body = "broken";
        THttpClient http;
        const THttpResult r = http.Get(QUrl("http://" + server.Host() + "/"));
        // An error status clears Ok, but status and body stay readable for the caller.
        QVERIFY(!r.Ok);
        QCOMPARE(r.Status, 500);
        QCOMPARE(r.Body, QByteArray("broken"));
        QVERIFY(!r.TimedOut);
        QVERIFY(!r.Error.isEmpty());
    }

    void readTimeOut() {
        TRawHttpServer server;
        server.Answer.DelayMs = 3000;
        THttpClient http;
        http.SetReadTimeout(200);
        QElapsedTimer clock;
        clock.start();
        const THttpResult r = http.Get(QUrl("http://" + server.Host() + "/"));
        QVERIFY(!r.Ok);
        QVERIFY(r.TimedOut);
        QVERIFY(r.Body.isEmpty());
        // The answer is due after 3000 ms and the limit is 200 ms, so returning before 2500 ms
        // shows the wait was cut short.
        QVERIFY(clock.elapsed() < 2500);
    }

    void totalTimeOut() {
        TRawHttpServer server;
        server.Answer.DelayMs = 3000;
        THttpClient http;
        http.SetTotalTimeout(200);
        const THttpResult r = http.Get(QUrl("http://" + server.Host() + "/"));
        QVERIFY(!r.Ok);
        QVERIFY(r.TimedOut);
    }

    void refusedConnection() {
        // Port 0 lets the system pick a free port. The probe closes at the end of the block,
        // leaving a port where nothing listens; the number must outlive it.
        quint16 port;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        THttpClient http;
        const THttpResult r = http.Get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
        QVERIFY(!r.Ok);
        // Status 0 means no HTTP answer came.
        QCOMPARE(r.Status, 0);
        QVERIFY(!r.TimedOut);
        QVERIFY(!r.Error.isEmpty());
    }

    void bodyCap() {
        TRawHttpServer server;
        server.Answer.Body = QByteArray(200000, 'x');
        THttpClient http;
        http.SetMaxBodySize(1000);
        const THttpResult r = http.Get(QUrl("http://" + server.Host() + "/"));
        QVERIFY(!r.Ok);
        QVERIFY(r.Body.isEmpty());
        QVERIFY(!r.TimedOut);
        // A body of exactly the cap passes: 200000 bytes against 200000. The same client works
        // again after the refused download.
        http.SetMaxBodySize(200000);
        QVERIFY(http.Get(QUrl("http://" + server.Host() + "/")).Ok);
    }

    void invalidUrl() {
        THttpClient http;
        QVERIFY(!http.Get(QUrl("no-scheme")).Ok);
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
