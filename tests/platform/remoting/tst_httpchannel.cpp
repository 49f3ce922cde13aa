/*
 * Checks the HTTP channel that carries remoting messages, against a small local server whose next
 * answer each test sets up beforehand. Dispatch() posts the request and returns the reply's body,
 * or throws EROTransportError. An error status whose body is an exception message is the exception
 * to that: it comes back as a reply, and TROBinMessage turns it into EROServerException. The
 * server records the requests it receives, which lets the tests check both the headers and that a
 * failed call was sent just once.
 */
#include "platform/remoting/BinMessage.h"
#include "platform/remoting/HttpChannel.h"
#include "platform/remoting/RemotingError.h"
#include "tests/support/RawHttpServer.h"

#include <QtTest>

class TestHttpChannel : public QObject {
    Q_OBJECT

private:
    static std::string ExceptionMessage() {
        return TROBinMessage().WriteException("EDAException", "refused");
    }

private slots:
    void urlForHost_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("url");
        QTest::newRow("port 80 by default") << "data.example.invalid"
                                            << "http://data.example.invalid/BIN";
        QTest::newRow("port named") << "10.0.0.5:8099"
                                    << "http://10.0.0.5:8099/BIN";
    }
    void urlForHost() {
        QFETCH(QString, host);
        QFETCH(QString, url);
        const std::string u = TROHttpChannel::UrlForHost(host.toStdString());
        QCOMPARE(QString::fromStdString(u), url);
        QCOMPARE(QUrl(url).port(80), host.contains(':') ? 8099 : 80);
    }

    void postsTheMessage() {
        TRawHttpServer server;
        server.Answer.Body = "RO107 reply";
        server.Answer.ContentType = "application/octet-stream";
        TROHttpChannel channel;
        channel.TargetUrl = TROHttpChannel::UrlForHost(server.Host().toStdString());
        // The body comes back byte for byte; the channel does not interpret a reply sent with a
        // good status.
        QCOMPARE(channel.Dispatch("request bytes"), std::string("RO107 reply"));
        QCOMPARE(server.Requests.size(), 1);
        QCOMPARE(server.RequestLine(0), QByteArray("POST /BIN HTTP/1.1"));
        QCOMPARE(server.Header(0, "Content-Type"), QByteArray("application/octet-stream"));
        QCOMPARE(server.Header(0, "User-Agent"), QByteArray("RemObjects SDK"));
        // "request bytes" is 13 characters long.
        QCOMPARE(server.Header(0, "Content-Length"), QByteArray("13"));
    }

    void errorStatusWithExceptionGivesTheException() {
        TRawHttpServer server;
        server.Answer.Status = 500;
        server.Answer.Body = QByteArray::fromStdString(ExceptionMessage());
        TROHttpChannel channel;
        channel.TargetUrl = TROHttpChannel::UrlForHost(server.Host().toStdString());
        // Dispatch() stands outside the macro on purpose: it has to return normally here, and only
        // reading the reply may throw.
        const std::string reply = channel.Dispatch("x");
        QVERIFY_THROWS_EXCEPTION(EROServerException, TROBinMessage().ReadResponse(reply));
    }

    void failures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<int>("delay");
        QTest::newRow("error status, text body") << 503 << QByteArray("busy") << false << 0;
        // A well-formed message does not excuse an error status; only an exception message does,
        // as the test above shows.
        QTest::newRow("error status, normal message")
            << 500 << QByteArray::fromStdString(TROBinMessage().WriteResponse("S", "MResponse", {}))
            << false << 0;
        QTest::newRow("dropped") << 200 << QByteArray() << true << 0;
        QTest::newRow("dropped while the server works") << 200 << QByteArray() << true << 100;
        // The delay is ten times the ReadTimeout of 300 that failures() sets, so the timeout has
        // to end this call.
        QTest::newRow("too slow") << 200 << QByteArray("late") << false << 3000;
    }
    void failures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        QFETCH(int, delay);
        TRawHttpServer server;
        server.Answer.Status = status;
        server.Answer.Body = body;
        server.Answer.Drop = drop;
        server.Answer.DelayMs = delay;
        TROHttpChannel channel;
        channel.TargetUrl = TROHttpChannel::UrlForHost(server.Host().toStdString());
        channel.ReadTimeout = 300;
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(EROTransportError, channel.Dispatch("x"));
        // The limit lies below the 3000 ms delay of the "too slow" row, so a call that merely
        // waited for the late answer would fail here.
        QVERIFY(clock.elapsed() < 2500);
        QCOMPARE(server.Requests.size(), 1); // a failed call is never sent again
    }

    // The channel lives as long as the data module: a call after a good one that drops is a
    // failure of that call and reaches the server once.
    void secondCallDropsOnce() {
        TRawHttpServer server;
        server.Answer.Body = "RO107 reply";
        TROHttpChannel channel;
        channel.TargetUrl = TROHttpChannel::UrlForHost(server.Host().toStdString());
        QCOMPARE(channel.Dispatch("first"), std::string("RO107 reply"));
        // The same channel and server go on with a changed answer. The count then has to rise by
        // exactly one for each call, 2 after the drop and 3 after the last, and the last call
        // shows that a failure does not spoil the channel for later ones.
        server.Answer.Drop = true;
        QVERIFY_THROWS_EXCEPTION(EROTransportError, channel.Dispatch("second"));
        QCOMPARE(server.Requests.size(), 2);
        server.Answer.Drop = false;
        QCOMPARE(channel.Dispatch("third"), std::string("RO107 reply"));
        QCOMPARE(server.Requests.size(), 3);
    }

    void refusedConnection() {
        quint16 port;
        {
            // Port 0 lets the system pick a free port. The probe has to go out of scope before the
            // call: while it listens, the system would accept the connection instead of refusing
            // it.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        TROHttpChannel channel;
        channel.TargetUrl = "http://127.0.0.1:" + std::to_string(port) + "/BIN";
        QVERIFY_THROWS_EXCEPTION(EROTransportError, channel.Dispatch("x"));
    }

    void invalidTarget() {
        TROHttpChannel channel;
        // A target that cannot be used is reported with the same exception type as a network
        // failure, so callers handle both alike.
        channel.TargetUrl = "not a url";
        QVERIFY_THROWS_EXCEPTION(EROTransportError, channel.Dispatch("x"));
    }

    void responseSizeIsCapped() {
        TRawHttpServer server;
        server.Answer.Body = QByteArray(100000, 'x');
        TROHttpChannel channel;
        channel.TargetUrl = TROHttpChannel::UrlForHost(server.Host().toStdString());
        // The body is 100 times the limit. The call has to fail; it must not return the first 1000
        // bytes as if they were the reply.
        channel.MaxResponseSize = 1000;
        QVERIFY_THROWS_EXCEPTION(EROTransportError, channel.Dispatch("x"));
    }
};

// The sockets need an event loop but no display, so a core application is enough. The moc include
// that follows is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHttpChannel)
#include "tst_httpchannel.moc"
