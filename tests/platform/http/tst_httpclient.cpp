/*
 * Drives the blocking HTTP client, and in bodySink the asynchronous exchange class directly,
 * against small raw servers. It checks both ends: the result the caller gets and the requests the
 * server recorded. A test fills in the server's Answer before it sends, because Get and Post
 * return only once the request is over. The tests keep their servers and clients to themselves;
 * what they share is process-wide, namely the http_proxy variable and Qt's system proxy setting,
 * which the proxy tests put back through scope guards.
 */
#include "platform/http/HttpClient.h"
#include "platform/http/HttpExchange.h"
#include "platform/http/ModalWait.h"
#include "tests/support/RawHttpServer.h"

#include <QNetworkProxyFactory>
#include <QScopeGuard>
#include <QtTest>

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table first,
// and the slot without the suffix then runs once per row, reading its columns by name with QFETCH.
class TestHttpClient : public QObject {
    Q_OBJECT

private slots:
    void success() {
        TRawHttpServer server;
        server.Answer.Body = "hello";
        THttpClient http;
        http.SetUserAgent("Agent/1");
        bool waiting = false;
        // A zero timer fires only when an event loop runs, and the first one to run here is the
        // loop inside Get. The lambda therefore samples the modal state in the middle of the
        // request; if Get waited without a loop, the flag would stay false.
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
        // The length is derived from the body, here the three bytes of "abc"; the caller passes no
        // length.
        QCOMPARE(server.Header(0, "Content-Length"), QByteArray("3"));
    }

    void errorStatusKeepsBody() {
        TRawHttpServer server;
        server.Answer.Status = 500;
        server.Answer.Body = "broken";
        THttpClient http;
        const THttpResult r = http.Get(QUrl("http://" + server.Host() + "/"));
        // An error status is still a complete answer: Ok turns false and Error gets a text, but
        // Status and Body keep what the server sent so that a caller can show or parse it.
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
        // The server would answer after 3000 ms. With a read limit of 200 ms, finishing in under
        // 2500 ms shows that the limit ended the request and not the late answer.
        http.SetReadTimeout(200);
        QElapsedTimer clock;
        clock.start();
        const THttpResult r = http.Get(QUrl("http://" + server.Host() + "/"));
        QVERIFY(!r.Ok);
        QVERIFY(r.TimedOut);
        QVERIFY(r.Body.isEmpty());
        QVERIFY(clock.elapsed() < 2500);
    }

    void totalTimeOut() {
        TRawHttpServer server;
        server.Answer.DelayMs = 3000;
        THttpClient http;
        // The read time-out keeps its default here, so the total limit is the one under test. Both
        // limits report through the same TimedOut flag.
        http.SetTotalTimeout(200);
        const THttpResult r = http.Get(QUrl("http://" + server.Host() + "/"));
        QVERIFY(!r.Ok);
        QVERIFY(r.TimedOut);
    }

    void refusedConnection() {
        quint16 port;
        {
            // Listening on port 0 lets the system pick a free port. The probe closes at the end of
            // the block, which leaves a port number that was just free and so should have no
            // listener when the client connects.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        THttpClient http;
        const THttpResult r = http.Get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
        QVERIFY(!r.Ok);
        // No status line was read, so Status stays 0; that tells a failed connection from an
        // answer with an error status.
        QCOMPARE(r.Status, 0);
        QVERIFY(!r.TimedOut);
        QVERIFY(!r.Error.isEmpty());
    }

    void bodyCap() {
        TRawHttpServer server;
        server.Answer.Body = QByteArray(200000, 'x');
        THttpClient http;
        // The 200000 bytes exceed the cap of 1000, and the result holds no partial body. The
        // failure is not reported as a time-out.
        http.SetMaxBodySize(1000);
        const THttpResult r = http.Get(QUrl("http://" + server.Host() + "/"));
        QVERIFY(!r.Ok);
        QVERIFY(r.Body.isEmpty());
        QVERIFY(!r.TimedOut);
        // The cap is inclusive: a body of exactly 200000 bytes passes. The same client object is
        // used again, so a failed request must not spoil the next one.
        http.SetMaxBodySize(200000);
        QVERIFY(http.Get(QUrl("http://" + server.Host() + "/")).Ok);
    }

    // A connection that drops before the whole answer is in fails the request, and the request
    // reaches the server once: no second login attempt, no second remote call.
    void droppedConnectionSendsOnce_data() {
        QTest::addColumn<bool>("post");
        QTest::addColumn<int>("delay");
        QTest::addColumn<QByteArray>("raw");
        QTest::newRow("GET, dropped at once") << false << 0 << QByteArray();
        QTest::newRow("GET, dropped while the server works") << false << 200 << QByteArray();
        QTest::newRow("POST, dropped at once") << true << 0 << QByteArray();
        QTest::newRow("POST, dropped while the server works") << true << 200 << QByteArray();
        // The head promises 100 bytes and 3 arrive, so the close is a failure and not the end of
        // the body.
        QTest::newRow("GET, body cut short")
            << false << 0 << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
        // Chunk sizes are hexadecimal: 10 announces 16 bytes, of which 3 arrive before the close.
        QTest::newRow("GET, chunk cut short")
            << false << 0
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc");
        QTest::newRow("GET, head cut short") << false << 0 << QByteArray("HTTP/1.1 200 OK\r\nCon");
    }
    void droppedConnectionSendsOnce() {
        QFETCH(bool, post);
        QFETCH(int, delay);
        QFETCH(QByteArray, raw);
        TRawHttpServer server;
        // Rows without raw bytes make the server drop the connection; the others send their
        // truncated answer.
        server.Answer.Drop = raw.isEmpty();
        server.Answer.Raw = raw;
        server.Answer.DelayMs = delay;
        THttpClient http;
        const QUrl url("http://" + server.Host() + "/x");
        const THttpResult r =
            post ? http.Post(url, "abc", "application/octet-stream") : http.Get(url);
        QVERIFY(!r.Ok);
        QVERIFY(!r.TimedOut);
        // The "abc" that did arrive in two of the rows must not be handed out as if it were the
        // whole body.
        QVERIFY(r.Body.isEmpty());
        QVERIFY(!r.Error.isEmpty());
        QTest::qWait(300); // a second attempt would have arrived by now
        QCOMPARE(server.Requests.size(), 1);
    }

    // How the answer's body may be framed.
    void answerFraming_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")
                                << 200 << QByteArray("hello");
        // The chunks of 3 and 2 bytes join to "hello". The extension after the semicolon and the
        // trailer after the zero chunk stay out of the body, and the lower-case field name must be
        // recognised too.
        QTest::newRow("chunked") << QByteArray(
                                        "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n"
                                        "3;x=y\r\nhel\r\n2\r\nlo\r\n0\r\nTrailer: t\r\n\r\n")
                                 << 200 << QByteArray("hello");
        // With neither a length nor chunks, the body lasts until the server closes. Here the close
        // is the regular end, unlike in the rows of the dropped connections.
        QTest::newRow("until the close")
            << QByteArray("HTTP/1.0 200 OK\r\n\r\nhello") << 200 << QByteArray("hello");
        // The 100 is only an interim answer: its head is skipped, and status and body come from
        // the 200 behind it.
        QTest::newRow("interim answer first")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"
                          "Content-Length: 2\r\n\r\nok")
            << 200 << QByteArray("ok");
        QTest::newRow("bare line feeds")
            << QByteArray("HTTP/1.1 404 No\nContent-Length: 2\n\nno") << 404 << QByteArray("no");
        // A 204 has no body by definition, so the missing length must not make the client wait for
        // one.
        QTest::newRow("no content")
            << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << 204 << QByteArray();
    }
    void answerFraming() {
        QFETCH(QByteArray, raw);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        TRawHttpServer server;
        server.Answer.Raw = raw;
        THttpClient http;
        const THttpResult r = http.Get(QUrl("http://" + server.Host() + "/"));
        QCOMPARE(r.Status, status);
        QCOMPARE(r.Body, body);
        // Integer division leaves the class of the status: 204 / 100 is 2 and counts as success,
        // 404 / 100 is 4 and does not.
        QCOMPARE(r.Ok, status / 100 == 2);
    }

    void noHttpAnswer() {
        TRawHttpServer server;
        server.Answer.Raw = "SSH-2.0-nothing for you\r\n";
        THttpClient http;
        const THttpResult r = http.Get(QUrl("http://" + server.Host() + "/"));
        QVERIFY(!r.Ok);
        QCOMPARE(r.Status, 0);
        QVERIFY(!r.Error.isEmpty());
    }

    // What goes on the wire: the request line, Host, our headers, one request per connection.
    void requestHead() {
        TRawHttpServer server;
        server.Answer.Body = "ok";
        THttpClient http;
        http.SetUserAgent("Agent/1");
        // The URL has no path, so "/" is sent in its place. The fragment stays with the client,
        // and %20 goes out still encoded.
        QVERIFY(http.Get(QUrl("http://" + server.Host() + "?a=%20b#frag")).Ok);
        // The comparison covers the whole request, so a header added, dropped or moved in the
        // client shows up here.
        QCOMPARE(server.Requests.value(0),
                 "GET /?a=%20b HTTP/1.1\r\nHost: " + server.Host().toLatin1() +
                     "\r\nCache-Control: no-cache\r\nPragma: no-cache\r\nUser-Agent: Agent/1\r\n"
                     "Connection: close\r\n\r\n");
    }

    // A redirection is a new request to the new address; a 303 turns a POST into a GET.
    void redirections() {
        TRawHttpServer target;
        target.Answer.Body = "moved here";
        TRawHttpServer server;
        server.Answer.Raw = "HTTP/1.1 303 See Other\r\nLocation: http://" +
                            target.Host().toLatin1() + "/there?x=1\r\nContent-Length: 0\r\n\r\n";
        THttpClient http;
        const THttpResult r =
            http.Post(QUrl("http://" + server.Host() + "/here"), "abc", "text/plain");
        QVERIFY(r.Ok);
        QCOMPARE(r.Body, QByteArray("moved here"));
        QCOMPARE(server.Requests.size(), 1);
        QCOMPARE(target.Requests.size(), 1);
        QCOMPARE(target.RequestLine(0), QByteArray("GET /there?x=1 HTTP/1.1"));
        // The body went with the POST, so the header that described it has to go as well.
        QVERIFY(target.Header(0, "Content-Type").isEmpty());

        // A relative redirection to itself ends, at last, as the answer it is.
        TRawHttpServer loop;
        loop.Answer.Raw = "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n";
        const THttpResult looped = http.Get(QUrl("http://" + loop.Host() + "/loop"));
        QVERIFY(!looped.Ok);
        QCOMPARE(looped.Status, 302);
        // The 21 requests are the first one and 20 redirections followed; the next 302 is then
        // returned as the result, with Ok false because it is no 2xx.
        QCOMPARE(loop.Requests.size(), 21);
    }

    // The desktop's proxy from the environment: the request goes to the proxy with the whole
    // URL (a name only the proxy knows), credentials in the variable become the proxy's login.
    // Without the variable the same request goes direct.
    void desktopProxyFromTheEnvironment_data() {
        QTest::addColumn<QByteArray>("userInfo");
        QTest::addColumn<QByteArray>("authorization");
        QTest::newRow("open proxy") << QByteArray() << QByteArray();
        // An @ inside the password has to be written %40, or it would end the login part of the
        // URL. The header carries the base64 form of the decoded login, so the client must decode
        // before it encodes.
        QTest::newRow("proxy with a login")
            << QByteArray("learner:s%40fe@") << QByteArray("Basic bGVhcm5lcjpzQGZl");
    }
    void desktopProxyFromTheEnvironment() {
        QFETCH(QByteArray, userInfo);
        QFETCH(QByteArray, authorization);
        TRawHttpServer proxy;
        proxy.Answer.Body = "via proxy";
        qputenv("http_proxy", "http://" + userInfo + proxy.Host().toLatin1());
        // QVERIFY and QCOMPARE return from the slot when they fail, so the clean-up sits in a
        // guard. Otherwise later tests would inherit a proxy whose server is gone, and
        // noProxyGoesDirect would find the variable set.
        const auto restore = qScopeGuard([] {
            qunsetenv("http_proxy");
            QNetworkProxyFactory::setUseSystemConfiguration(false);
        });
        UseDesktopProxy();
        THttpClient http;
        http.SetUserAgent("Agent/1");
        // The top-level name test is reserved and belongs to no real host, so an answer can come
        // only by way of the proxy.
        const QUrl url("http://vostrel.test:8080/ClientApi/login.ashx?username=a%20b");
        const THttpResult got = http.Get(url);
        QVERIFY2(got.Ok, qPrintable(got.Error));
        QCOMPARE(got.Body, QByteArray("via proxy"));
        QVERIFY(http.Post(QUrl("http://vostrel.test/BIN"), "abc", "application/octet-stream").Ok);
        QCOMPARE(proxy.Requests.size(), 2);
        QCOMPARE(proxy.RequestLine(0),
                 QByteArray("GET http://vostrel.test:8080/ClientApi/login.ashx?username=a%20b "
                            "HTTP/1.1"));
        QCOMPARE(proxy.Header(0, "Host"), QByteArray("vostrel.test:8080"));
        QCOMPARE(proxy.Header(0, "User-Agent"), QByteArray("Agent/1"));
        QCOMPARE(proxy.Header(0, "Proxy-Authorization"), authorization);
        QCOMPARE(proxy.RequestLine(1), QByteArray("POST http://vostrel.test/BIN HTTP/1.1"));
        QCOMPARE(proxy.Header(1, "Content-Length"), QByteArray("3"));

        // The service on this machine is never asked through the proxy.
        TRawHttpServer direct;
        direct.Answer.Body = "direct";
        QCOMPARE(http.Get(QUrl("http://" + direct.Host() + "/")).Body, QByteArray("direct"));
        QCOMPARE(proxy.Requests.size(), 2);
    }

    void noProxyGoesDirect() {
        // A precondition on the environment: this test fails wherever http_proxy is set for the
        // whole run.
        QVERIFY(qEnvironmentVariableIsEmpty("http_proxy"));
        UseDesktopProxy();
        const auto restore =
            qScopeGuard([] { QNetworkProxyFactory::setUseSystemConfiguration(false); });
        TRawHttpServer server;
        server.Answer.Body = "direct";
        THttpClient http;
        QCOMPARE(http.Get(QUrl("http://" + server.Host() + "/x")).Body, QByteArray("direct"));
        QCOMPARE(server.RequestLine(0), QByteArray("GET /x HTTP/1.1"));
        // The local server would be reached directly even with a proxy set, so the request above
        // proves little by itself. Asking Qt's factory about an outside name shows that no proxy
        // is in force.
        const QList<QNetworkProxy> proxies =
            QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl("http://vostrel.test/")));
        QVERIFY(!proxies.isEmpty());
        QCOMPARE(proxies.first().type(), QNetworkProxy::NoProxy);
    }

    // https speaks TLS first: a server that answers no handshake ends the request at the read
    // time-out, and it never sees a request in the clear.
    void httpsToAPlainServer() {
        TRawHttpServer server;
        server.Answer.Body = "plain";
        THttpClient http;
        http.SetReadTimeout(300);
        const THttpResult r = http.Get(QUrl("https://" + server.Host() + "/secret?x=1"));
        QVERIFY(!r.Ok);
        QVERIFY(r.TimedOut);
        QVERIFY(server.Requests.isEmpty());
    }

    // A body handed to a sink as it comes: in order, never into Body(), within the limit; a sink
    // that refuses a part ends the exchange.
    void bodySink_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("refuseFromPart"); // -1: takes every part
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("sunk");
        const QByteArray chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                 "3\r\nhel\r\n2\r\nlo\r\n0\r\n\r\n");
        QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")
                                << qint64(5) << -1 << int(THttpExchange::heNone)
                                << QByteArray("hello");
        // The limit equals the 5 bytes of the body, which still passes. The two chunks reach the
        // sink as two parts, which the next row depends on.
        QTest::newRow("chunks in order")
            << chunked << qint64(5) << -1 << int(THttpExchange::heNone) << QByteArray("hello");
        // Part 0, "hel", is taken and raises the count to 1; the second part is then refused, so
        // the exchange ends as aborted with "hel" delivered.
        QTest::newRow("refused second part")
            << chunked << qint64(5) << 1 << int(THttpExchange::heAborted) << QByteArray("hel");
        QTest::newRow("announced over the limit")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << qint64(4) << -1
            << int(THttpExchange::heTooLarge) << QByteArray();
        // The first chunk fits, 3 of 4 bytes, and is handed on before the second brings the total
        // to 5. A sink can therefore hold part of a body that fails later, while an announced
        // length over the limit fails before the sink sees anything.
        QTest::newRow("chunks over the limit")
            << chunked << qint64(4) << -1 << int(THttpExchange::heTooLarge) << QByteArray("hel");
    }
    void bodySink() {
        QFETCH(QByteArray, raw);
        QFETCH(qint64, limit);
        QFETCH(int, refuseFromPart);
        QFETCH(int, error);
        QFETCH(QByteArray, sunk);
        TRawHttpServer server;
        server.Answer.Raw = raw;
        THttpExchange exchange;
        exchange.SetMaxBodySize(limit);
        QByteArray received;
        int parts = 0;
        exchange.SetBodySink([&](const QByteArray& part) {
            // Only parts that were taken are counted, so the counter is also the index of the part
            // now offered.
            if (refuseFromPart >= 0 && parts >= refuseFromPart)
                return false;
            ++parts;
            received += part;
            return true;
        });
        QSignalSpy finished(&exchange, &THttpExchange::Finished);
        exchange.Start("GET", QUrl("http://" + server.Host() + "/"));
        // The wait runs the event loop that the exchange needs, for at most five seconds. It
        // counts only a signal that arrives while it waits, so the test relies on Finished coming
        // after Start has returned.
        QVERIFY(finished.wait(5000));
        QCOMPARE(int(exchange.Error()), error);
        QCOMPARE(received, sunk);
        QVERIFY(exchange.Body().isEmpty());
        // BodyReceived counts the bytes given to the sink, although Body() stays empty.
        if (error == THttpExchange::heNone)
            QCOMPARE(exchange.BodyReceived(), qint64(sunk.size()));
    }

    void invalidUrl() {
        THttpClient http;
        QVERIFY(!http.Get(QUrl("no-scheme")).Ok);
    }
};

// The guiless main creates a QCoreApplication, which is enough for event loops and sockets and
// needs no display. The moc include below it is required because the Q_OBJECT class is defined in
// a .cpp file.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
