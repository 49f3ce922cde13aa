// The exchange's limits and its reading of the answer's framing, against the raw test server:
// what an answer may be, what ends it, and where a redirection may take the request.
#include "platform/http/HttpExchange.h"
#include "tests/support/RawHttpServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>

using TPieces = QList<QByteArray>;
// Lets the error enum travel through addColumn and QFETCH, which store their values as Qt
// metatypes. The macro has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(THttpExchange::TError)

namespace {

// A copy of what the tests compare, taken when the exchange is over. It holds values only, so Get
// can return it although its exchange is destroyed on return.
struct TOutcome {
    THttpExchange::TError Error = THttpExchange::heNone;
    int Status = 0;
    QByteArray Body;
    // Milliseconds from just before Start to the end of the exchange; the tests use it to tell
    // which limit ended a request.
    qint64 Elapsed = 0;
};

// Runs one exchange to its end; the test's own limits unless told otherwise.
TOutcome Run(THttpExchange& exchange, const QByteArray& method, const QUrl& url,
             const QByteArray& body = {}, const THttpExchange::THeaders& headers = {}) {
    QEventLoop loop;
    QObject::connect(&exchange, &THttpExchange::Finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    exchange.Start(method, url, body, headers);
    // Start may finish at once. The quit would then come before exec and be lost, and the loop
    // would wait for a signal that has already passed, so the loop runs only while the exchange
    // does.
    if (exchange.IsRunning())
        loop.exec();
    return {exchange.Error(), exchange.Status(), exchange.Body(), clock.elapsed()};
}

// The default limits are small, 2 s between reads, 5 s in total and 1000 bytes of body, so an
// answer that hangs ends the request soon. Tests of one limit widen the others to keep them out of
// the way.
TOutcome Get(TRawHttpServer& server, int readTimeout = 2000, int totalTimeout = 5000,
             qint64 maxBody = 1000) {
    THttpExchange exchange;
    exchange.SetReadTimeout(readTimeout);
    exchange.SetTotalTimeout(totalTimeout);
    exchange.SetMaxBodySize(maxBody);
    return Run(exchange, "GET", QUrl("http://" + server.Host() + "/"));
}

// The caller ends each field with its own CRLF; the one added here is the blank line that closes
// the head. A body can be appended straight to the result.
QByteArray Head(const QByteArray& fields) {
    return "HTTP/1.1 200 OK\r\n" + fields + "\r\n";
}

// A server that speaks TLS with a certificate for 127.0.0.1 made for this run, trusted by the
// program's default TLS settings while it lives; it answers every request with Raw.
class TTlsServer : public QObject {
public:
    // If openssl cannot be run or its files cannot be read, the constructor returns early and the
    // server does not listen. It reports nothing itself, so a test must check Listening() first.
    TTlsServer() {
        QProcess openssl;
        openssl.setWorkingDirectory(FDir.path());
        // Makes a self-signed certificate and an unencrypted EC key, valid for one day. The
        // address is put into subjectAltName as an IP entry because TLS clients match the host
        // they connect to against that field.
        openssl.start("openssl",
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-keyout", "key.pem", "-out", "cert.pem", "-days", "1", "-subj",
                       "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0)
            return;
        QFile certFile(FDir.filePath("cert.pem")), keyFile(FDir.filePath("key.pem"));
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return;
        const QSslCertificate cert(&certFile, QSsl::Pem);
        const QSslKey key(&keyFile, QSsl::Ec, QSsl::Pem);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(cert);
        config.setPrivateKey(key);
        FServer.setSslConfiguration(config);
        // The certificate is its own issuer, so it has to be added as a CA or the client would
        // reject the handshake. The change affects the whole process, which is why the destructor
        // undoes it.
        QSslConfiguration trusting = FOldDefault;
        trusting.addCaCertificate(cert);
        QSslConfiguration::setDefaultConfiguration(trusting);
        connect(&FServer, &QSslServer::pendingConnectionAvailable, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied.
            while (QTcpSocket* socket = FServer.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    // One buffer serves all connections, so requests have to come one after
                    // another; two at once would mix their bytes.
                    FHead += socket->readAll();
                    // A head may arrive over several reads, so nothing is answered before the
                    // blank line. The buffer is then cleared, body bytes included, which suits the
                    // GET requests used here.
                    if (!FHead.contains("\r\n\r\n"))
                        return;
                    ++Requests;
                    FHead.clear();
                    socket->write(Raw);
                    // Closes only after the pending bytes are written, so the answer goes out
                    // whole. Each connection thus serves a single request.
                    socket->disconnectFromHost();
                });
            }
        });
        FServer.listen(QHostAddress::LocalHost, 0);
    }
    ~TTlsServer() override { QSslConfiguration::setDefaultConfiguration(FOldDefault); }

    bool Listening() const { return FServer.isListening(); }
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(FServer.serverPort()); }
    // Read at the moment of answering, so a test can change it between two requests to the same
    // server.
    QByteArray Raw;
    int Requests = 0;

private:
    QTemporaryDir FDir;
    // Initialised before the constructor's body runs, so it holds the settings from before the
    // certificate was added, and the destructor can restore them even after an early return.
    QSslConfiguration FOldDefault = QSslConfiguration::defaultConfiguration();
    QSslServer FServer;
    QByteArray FHead;
};

} // namespace

class TestHttpExchange : public QObject {
    Q_OBJECT

private slots:
    // Framing as RFC 9112 has it: what is taken, and what fails as no HTTP. The answer comes in
    // the pieces given, so a body may arrive in more than one read.
    void framing_data() {
        // A row gives the pieces the server sends, the expected error and the expected body. The
        // body is compared only when no error is expected, so the failing rows leave it empty.
        QTest::addColumn<TPieces>("pieces");
        QTest::addColumn<THttpExchange::TError>("error");
        QTest::addColumn<QByteArray>("body");
        const auto ok = THttpExchange::heNone;
        const auto no = THttpExchange::heProtocol;
        const QByteArray chunked = "Transfer-Encoding: chunked\r\n";
        QTest::newRow("length") << TPieces{Head("Content-Length: 5\r\n") + "hello"} << ok
                                << QByteArray("hello");
        // The body ends at its fifth byte, "hel" and then "lo"; the rest of the second read is
        // dropped without an error.
        QTest::newRow("bytes past the length in a second read")
            << TPieces{Head("Content-Length: 5\r\n") + "hel", "lo, and more"} << ok
            << QByteArray("hello");
        QTest::newRow("the same length twice")
            << TPieces{Head("Content-Length: 2\r\ncontent-length: 2\r\n") + "ok"} << ok
            << QByteArray("ok");
        QTest::newRow("the same length as a list")
            << TPieces{Head("Content-Length: 2, 2\r\n") + "ok"} << ok << QByteArray("ok");
        QTest::newRow("HTTP/1.0 without a reason")
            << TPieces{"HTTP/1.0 200\r\nContent-Length: 2\r\n\r\nok"} << ok << QByteArray("ok");
        // The sizes are hexadecimal in either case: a is 10 and 1F is 31, so the body has 41
        // bytes.
        QTest::newRow("chunk sizes with hex letters")
            << TPieces{Head(chunked) + "a\r\n0123456789\r\n1F\r\n" + QByteArray(31, 'x') +
                       "\r\n0\r\n\r\n"}
            << ok << QByteArray("0123456789" + QByteArray(31, 'x'));
        // The reads break inside the chunk's data and between the CR and LF behind it, so the
        // parser has to keep its place from one read to the next. A last chunk may be written with
        // several zeros.
        QTest::newRow("chunks over reads, an extension after spaces")
            << TPieces{Head(chunked) + "3 ;x=y\r\nab", "c\r", "\n000\r\n\r\n"} << ok
            << QByteArray("abc");
        QTest::newRow("trailers") << TPieces{Head(chunked) + "2\r\nok\r\n0\r\nT: 1\r\n\r\n"} << ok
                                  << QByteArray("ok");
        QTest::newRow("a header value with outer spaces and obs-text")
            << TPieces{Head("X-A: \t caf\xc3\xa9 \r\nContent-Length: 0\r\n")} << ok << QByteArray();

        QTest::newRow("status of four digits")
            << TPieces{"HTTP/1.1 2000 OK\r\nContent-Length: 0\r\n\r\n"} << no << QByteArray();
        QTest::newRow("reason glued to the status")
            << TPieces{"HTTP/1.1 200OK\r\nContent-Length: 0\r\n\r\n"} << no << QByteArray();
        // With the next row this marks the range of a status: 599 is the highest and 100 the
        // lowest.
        QTest::newRow("status above 599")
            << TPieces{"HTTP/1.1 600 X\r\nContent-Length: 0\r\n\r\n"} << no << QByteArray();
        QTest::newRow("status below 100")
            << TPieces{"HTTP/1.1 099 X\r\nContent-Length: 0\r\n\r\n"} << no << QByteArray();
        QTest::newRow("HTTP/1.9") << TPieces{"HTTP/1.9 200 OK\r\nContent-Length: 0\r\n\r\n"} << no
                                  << QByteArray();
        QTest::newRow("HTTP/2") << TPieces{"HTTP/2 200 OK\r\nContent-Length: 0\r\n\r\n"} << no
                                << QByteArray();
        // Taking the first length would give "ab" and the second "abc". As nothing says which is
        // right, the answer is refused.
        QTest::newRow("two different lengths")
            << TPieces{Head("Content-Length: 2\r\nContent-Length: 3\r\n") + "abc"} << no
            << QByteArray();
        QTest::newRow("a list that disagrees")
            << TPieces{Head("Content-Length: 2, 3\r\n") + "abc"} << no << QByteArray();
        QTest::newRow("invalid length")
            << TPieces{Head("Content-Length: 2x\r\n") + "ab"} << no << QByteArray();
        QTest::newRow("negative length")
            << TPieces{Head("Content-Length: -1\r\n") + "ab"} << no << QByteArray();
        QTest::newRow("length with a sign")
            << TPieces{Head("Content-Length: +2\r\n") + "ab"} << no << QByteArray();
        QTest::newRow("empty length")
            << TPieces{Head("Content-Length:\r\n") + "ab"} << no << QByteArray();
        // The number is about 10 to the 20th, while a signed 64-bit value ends near 9.2 times 10
        // to the 18th. It must fail as invalid and not wrap round to some smaller length.
        QTest::newRow("length past 64 bits")
            << TPieces{Head("Content-Length: 99999999999999999999\r\n") + "ab"} << no
            << QByteArray();
        QTest::newRow("folded header line")
            << TPieces{Head("X-A: a\r\n  folded\r\nContent-Length: 0\r\n")} << no << QByteArray();
        QTest::newRow("space before the colon")
            << TPieces{Head("Content-Length : 0\r\n")} << no << QByteArray();
        QTest::newRow("a line without a colon")
            << TPieces{Head("nonsense\r\nContent-Length: 0\r\n")} << no << QByteArray();
        // The NUL is added as a single char because a QByteArray made from a plain literal ends at
        // the first zero byte.
        QTest::newRow("a NUL in a value")
            << TPieces{Head(QByteArray("X-A: a") + '\0' + "b\r\nContent-Length: 0\r\n")} << no
            << QByteArray();
        QTest::newRow("a bare CR in a line")
            << TPieces{Head("X-A: a\rb\r\nContent-Length: 0\r\n")} << no << QByteArray();
        // Being the last coding in the list does not help chunked: this row and the next two show
        // that it has to stand alone, once, and match as a whole word.
        QTest::newRow("identity then chunked")
            << TPieces{Head("Transfer-Encoding: identity, chunked\r\n") + "2\r\nok\r\n0\r\n\r\n"}
            << no << QByteArray();
        QTest::newRow("chunked twice")
            << TPieces{Head("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n") +
                       "2\r\nok\r\n0\r\n\r\n"}
            << no << QByteArray();
        QTest::newRow("xchunkedx")
            << TPieces{Head("Transfer-Encoding: xchunkedx\r\n") + "2\r\nok\r\n0\r\n\r\n"} << no
            << QByteArray();
        QTest::newRow("gzip alone")
            << TPieces{Head("Transfer-Encoding: gzip\r\n") + "ok"} << no << QByteArray();
        // The two framings contradict each other: by length the body would be "2" and a CR, by
        // chunks "ok". The answer is refused and neither is preferred.
        QTest::newRow("chunked with a length")
            << TPieces{Head(chunked + "Content-Length: 2\r\n") + "2\r\nok\r\n0\r\n\r\n"} << no
            << QByteArray();
        QTest::newRow("chunked in HTTP/1.0")
            << TPieces{"HTTP/1.0 200 OK\r\n" + chunked + "\r\n2\r\nok\r\n0\r\n\r\n"} << no
            << QByteArray();
        // Common number parsers accept a sign, a 0x prefix or leading blanks. This row and the
        // next three require the size to begin with a bare hex digit.
        QTest::newRow("chunk size -0")
            << TPieces{Head(chunked) + "-0\r\n\r\n"} << no << QByteArray();
        QTest::newRow("chunk size 0x3")
            << TPieces{Head(chunked) + "0x3\r\nabc\r\n0\r\n\r\n"} << no << QByteArray();
        QTest::newRow("chunk size +3")
            << TPieces{Head(chunked) + "+3\r\nabc\r\n0\r\n\r\n"} << no << QByteArray();
        QTest::newRow("chunk size after a space")
            << TPieces{Head(chunked) + " 3\r\nabc\r\n0\r\n\r\n"} << no << QByteArray();
        // A 1 with sixteen hex zeros is 2 to the 64th, one more than an unsigned 64-bit value
        // holds. Wrapped round it would read as 0, the size of the last chunk, and the body would
        // seem complete.
        QTest::newRow("chunk size past 64 bits")
            << TPieces{Head(chunked) + "10000000000000000\r\nabc\r\n0\r\n\r\n"} << no
            << QByteArray();
        QTest::newRow("no CRLF after chunk data")
            << TPieces{Head(chunked) + "3\r\nabcX\r\n0\r\n\r\n"} << no << QByteArray();
        // The CR arrives in one read and the wrong byte in the next, so the check for the line end
        // must also hold across reads.
        QTest::newRow("no CRLF after chunk data, over reads")
            << TPieces{Head(chunked) + "3\r\nabc\r", "X0\r\n\r\n"} << no << QByteArray();
        // A 101 is in the 1xx class, but it must not be skipped like a 100.
        QTest::newRow("a protocol switch nobody asked for")
            << TPieces{"HTTP/1.1 101 Switching\r\nUpgrade: x\r\n\r\n"} << no << QByteArray();
    }
    void framing() {
        QFETCH(TPieces, pieces);
        QFETCH(THttpExchange::TError, error);
        QFETCH(QByteArray, body);
        TRawHttpServer server;
        server.Answer.Pieces = pieces;
        // The pause makes it likely that the pieces arrive as separate reads, which the rows that
        // split a body or a line end depend on.
        server.Answer.PieceMs = 30;
        const TOutcome got = Get(server);
        QCOMPARE(got.Error, error);
        if (error == THttpExchange::heNone) {
            QCOMPARE(got.Status, 200);
            QCOMPARE(got.Body, body);
        }
    }

    // The header block is limited in size and in count, the trailers too: past either the
    // request fails as no HTTP at once, not when the server stops sending.
    void headerLimits_data() {
        // With repeatLast the server goes on sending the last piece, so such an answer has no end
        // and only a limit can stop it.
        QTest::addColumn<TPieces>("pieces");
        QTest::addColumn<bool>("repeatLast");
        QTest::addColumn<bool>("ok");
        const QByteArray line = "X-A: b\r\n";
        const QByteArray bigField = "X-Big: " + QByteArray(2000, 'v') + "\r\n";
        // The 99 lines and the Content-Length make 100 header lines, which is still allowed; the
        // next row has 101.
        QTest::newRow("as many lines as allowed")
            << TPieces{"HTTP/1.1 200 OK\r\n" + line.repeated(99) + "Content-Length: 0\r\n\r\n"}
            << false << true;
        QTest::newRow("one line too many")
            << TPieces{"HTTP/1.1 200 OK\r\n" + line.repeated(100) + "Content-Length: 0\r\n\r\n"}
            << false << false;
        // Each field takes 2009 bytes, so 40 of them come to 80360 bytes in only 41 lines. The
        // limit on size has to catch this one, as the count is far from reached.
        QTest::newRow("few lines, too many bytes")
            << TPieces{"HTTP/1.1 200 OK\r\n" + bigField.repeated(40) + "Content-Length: 0\r\n\r\n"}
            << false << false;
        // No line end ever comes, so the size must be checked on an unfinished line too, not just
        // when a line is complete.
        QTest::newRow("one endless line")
            << TPieces{"HTTP/1.1 200 OK\r\nX-A: ", QByteArray(8192, 'a')} << true << false;
        QTest::newRow("endless header lines")
            << TPieces{"HTTP/1.1 200 OK\r\n", line.repeated(500)} << true << false;
        // The zero chunk has already ended the body; what follows are trailers, which need limits
        // of their own.
        QTest::newRow("endless trailers")
            << TPieces{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n",
                       line.repeated(500)}
            << true << false;
        QTest::newRow("an endless status line")
            << TPieces{"HTTP/1.1 200 ", QByteArray(8192, 'a')} << true << false;
    }
    void headerLimits() {
        QFETCH(TPieces, pieces);
        QFETCH(bool, repeatLast);
        QFETCH(bool, ok);
        TRawHttpServer server;
        server.Answer.Pieces = pieces;
        server.Answer.PieceMs = 1;
        server.Answer.RepeatLast = repeatLast;
        const TOutcome got = Get(server, 2000, 8000);
        QCOMPARE(got.Error, ok ? THttpExchange::heNone : THttpExchange::heProtocol);
        // Under 4 s is well before the total limit of 8 s, so the header limit ended the exchange.
        QVERIFY2(got.Elapsed < 4000, qPrintable(QString::number(got.Elapsed)));
    }

    // The total deadline ends what never ends by itself, though bytes keep coming within the
    // read time-out.
    void deadline_data() {
        QTest::addColumn<TPieces>("pieces");
        QTest::newRow("endless 100 Continue") << TPieces{"HTTP/1.1 100 Continue\r\n\r\n"};
        // At one byte per 150 ms the 32 bytes would need about 4.8 s, far beyond the deadline of
        // 1.5 s.
        QTest::newRow("a body dripping a byte at a time")
            << TPieces{"HTTP/1.1 200 OK\r\nContent-Length: 32\r\n\r\n", "x"};
        QTest::newRow("a header dripping a byte at a time")
            << TPieces{"HTTP/1.1 200 OK\r\nX-A: ", "a"};
        QTest::newRow("chunks without end")
            << TPieces{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "1\r\nx\r\n"};
    }
    void deadline() {
        QFETCH(TPieces, pieces);
        TRawHttpServer server;
        server.Answer.Pieces = pieces;
        server.Answer.PieceMs = 150;
        server.Answer.RepeatLast = true;
        // Pieces come every 150 ms, inside the read limit of 500 ms, and a body limit of 1048576
        // bytes is out of reach. That leaves the 1500 ms in total as the one limit that can end
        // the request.
        const TOutcome got = Get(server, 500, 1500, 1 << 20);
        QCOMPARE(got.Error, THttpExchange::heTimeout);
        // Each piece came within the read time-out: only the total deadline ended it.
        QVERIFY2(got.Elapsed >= 1400 && got.Elapsed < 4000,
                 qPrintable(QString::number(got.Elapsed)));
    }

    // A body announced over the limit is refused at the head, while the body still trickles
    // in; chunks likewise at the size line that would outgrow it.
    void tooLargeAtTheHead_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n");
        // The size 7d0 is 2000 in hexadecimal, twice the limit of 1000.
        QTest::newRow("chunk") << QByteArray(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7d0\r\n");
        // The first chunk, 3e8 or 1000 bytes, fills the limit exactly and is accepted. The size
        // line of the next chunk asks for one byte more and must fail.
        QTest::newRow("chunks adding up")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" +
                          QByteArray(1000, 'x') + "\r\n1\r\n");
    }
    void tooLargeAtTheHead() {
        QFETCH(QByteArray, head);
        TRawHttpServer server;
        // At 10 bytes per 100 ms it would take about 10 s to receive 1000 bytes. An end within 2 s
        // therefore shows that the announced size was judged and not the bytes received.
        server.Answer.Pieces = {head, QByteArray(10, 'x')};
        server.Answer.PieceMs = 100;
        server.Answer.RepeatLast = true;
        const TOutcome got = Get(server, 2000, 20000, 1000);
        QCOMPARE(got.Error, THttpExchange::heTooLarge);
        QVERIFY2(got.Elapsed < 2000, qPrintable(QString::number(got.Elapsed)));
    }

    // A redirection to another origin carries neither the body nor our headers, and a POST
    // stays with its own service on a 307 or 308; within the origin all of it follows.
    void redirections_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sameOrigin");
        QTest::addColumn<bool>("followed");
        QTest::addColumn<QByteArray>("nextMethod");
        QTest::addColumn<bool>("carried"); // body and headers
        // In rows that are not followed, the last two columns go unused because the test returns
        // before it reads them.
        QTest::newRow("POST 307 elsewhere")
            << QByteArray("POST") << 307 << false << false << QByteArray() << false;
        QTest::newRow("POST 308 elsewhere")
            << QByteArray("POST") << 308 << false << false << QByteArray() << false;
        QTest::newRow("POST 302 elsewhere")
            << QByteArray("POST") << 302 << false << true << QByteArray("GET") << false;
        QTest::newRow("GET 307 elsewhere")
            << QByteArray("GET") << 307 << false << true << QByteArray("GET") << false;
        // Only the POST becomes a GET on such a status; a PUT keeps its method, but to another
        // origin it travels without its body and headers.
        QTest::newRow("PUT 301 elsewhere")
            << QByteArray("PUT") << 301 << false << true << QByteArray("PUT") << false;
        QTest::newRow("POST 307 within the origin")
            << QByteArray("POST") << 307 << true << true << QByteArray("POST") << true;
        QTest::newRow("GET 301 within the origin")
            << QByteArray("GET") << 301 << true << true << QByteArray("GET") << true;
    }
    void redirections() {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(bool, sameOrigin);
        QFETCH(bool, followed);
        QFETCH(QByteArray, nextMethod);
        QFETCH(bool, carried);
        TRawHttpServer server, elsewhere;
        elsewhere.Answer.Body = "there";
        // Within the origin the first server is also the target and sees both requests; otherwise
        // a second server on its own port, and so another origin, gets the next one.
        TRawHttpServer& target = sameOrigin ? server : elsewhere;
        TRawHttpServer::TAnswer redirect;
        redirect.Raw = "HTTP/1.1 " + QByteArray::number(status) + " Moved\r\nLocation: http://" +
                       target.Host().toLatin1() + "/next\r\nContent-Length: 0\r\n\r\n";
        // The redirection is queued for the first request only; the request after it gets the
        // ordinary Answer. Without this, the case within the origin would be redirected again and
        // again.
        server.NextAnswers = {redirect};
        server.Answer.Body = "there";
        THttpExchange exchange;
        const TOutcome got = Run(exchange, method, QUrl("http://" + server.Host() + "/first"),
                                 "secret=1", {{"Content-Type", "text/plain"}, {"X-Own", "mine"}});
        QCOMPARE(got.Error, THttpExchange::heNone);
        // The index of the redirected request in the target's records: 1 within the origin, where
        // request 0 was the redirected one, and 0 elsewhere.
        const int at = sameOrigin ? 1 : 0;
        // A redirection that is not followed is no error: the exchange ends normally, and the
        // caller gets the 307 or 308 as its answer.
        if (!followed) {
            QCOMPARE(got.Status, status);
            QCOMPARE(server.Requests.size(), 1);
            QVERIFY(elsewhere.Requests.isEmpty());
            return;
        }
        QCOMPARE(got.Status, 200);
        QCOMPARE(got.Body, QByteArray("there"));
        QCOMPARE(target.Requests.size(), at + 1);
        QCOMPARE(target.RequestLine(at), nextMethod + " /next HTTP/1.1");
        QCOMPARE(target.Header(at, "X-Own"), carried ? QByteArray("mine") : QByteArray());
        // The server may still be reading the body when the client already has its answer, so this
        // comparison is repeated for a while before it fails.
        QTRY_COMPARE(target.Bodies.value(at), carried ? QByteArray("secret=1") : QByteArray());
        // Host has to be made anew for the new address, even where the caller's own headers are
        // carried along.
        QCOMPARE(target.Header(at, "Host"), target.Host().toLatin1());
    }

    // https never redirects to http: the answer stays the final one and the plain server,
    // which would see the request in the clear, gets nothing.
    void httpsToHttpRedirect() {
        TTlsServer tls;
        QVERIFY(tls.Listening());
        tls.Raw = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecure";
        // A plain https request goes first to show that the certificate is accepted. Otherwise a
        // broken TLS set-up could be mistaken for a fault in the redirection.
        THttpExchange direct;
        const TOutcome secure = Run(direct, "GET", QUrl("https://" + tls.Host() + "/"));
        QCOMPARE(secure.Error, THttpExchange::heNone);
        QCOMPARE(secure.Body, QByteArray("secure"));

        TRawHttpServer plain;
        plain.Answer.Body = "plain";
        tls.Raw = "HTTP/1.1 302 Found\r\nLocation: http://" + plain.Host().toLatin1() +
                  "/x\r\nContent-Length: 0\r\n\r\n";
        THttpExchange exchange;
        const TOutcome got = Run(exchange, "GET", QUrl("https://" + tls.Host() + "/secret"));
        QCOMPARE(got.Error, THttpExchange::heNone);
        QCOMPARE(got.Status, 302);
        // One request from each of the two exchanges, so the redirection caused no further one
        // here.
        QCOMPARE(tls.Requests, 2);
        // Gives a stray request to the plain server time to arrive; checked at once, the list
        // might be empty only because it was too early.
        QTest::qWait(200);
        QVERIFY(plain.Requests.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHttpExchange)
#include "tst_httpexchange.moc"
