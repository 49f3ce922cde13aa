/*
 * Checks both directions of the login exchange: the bytes of the request and the way an answer is
 * reduced to a code, a known word or "error". Each sample answer goes through the plain functions
 * and then through DoLogin over a local server, and both ways must give the same outcome. DoLogin
 * fills the session state on outcome 1 and leaves it alone otherwise, so the tests start from an
 * earlier session and look for what changed. Answers are decoded and passwords encoded in the ANSI
 * code page, which init sets before each run.
 */
#include "account/LoginExchange.h"

#include "platform/core/TextCodec.h"
#include "tests/support/RawHttpServer.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {
// Mixed case on purpose: the code must come back exactly as it was sent.
const QString Code32 = QStringLiteral("0123456789abcdef0123456789ABCDEF");
// Encodes in the current ANSI code page, so the bytes depend on what SetAnsiCodePage last chose.
QByteArray Gbk(const QString& text) {
    return QByteArray::fromStdString(TTextCodec::Utf16ToAnsi(text.toStdU16String()));
}
} // namespace

class TestLoginExchange : public QObject {
    Q_OBJECT

private slots:
    void init() { TTextCodec::SetAnsiCodePage("GBK"); }

    // If the answer has an h2 pair, only the text between its tags counts, untrimmed; without one,
    // the whole text is trimmed and used. The words are looked for in the order nouser, passerror,
    // nosessionid. A text of exactly 32 characters is taken as the code, and what fits none of
    // these becomes "error". The outcomes are 1 for a code, -1, -3 and -4 for the three words and
    // -2 for "error".
    void reduction_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reduced");
        QTest::addColumn<int>("outcome");
        const QByteArray code = Code32.toLatin1();
        QTest::newRow("code in markup")
            << "<html><body><div><h2>" + code + "</h2></div></body></html>" << Code32 << 1;
        QTest::newRow("bare code") << code << Code32 << 1;
        QTest::newRow("code with blanks around") << "\t\r\n  " + code + " \r\n" << Code32 << 1;
        // Length alone makes a code: this sentence has exactly 32 characters and gives outcome 1.
        QTest::newRow("any 32 characters")
            << QByteArray("Service Unavailable, retry later")
            << QStringLiteral("Service Unavailable, retry later") << 1;
        // 64 bytes in GBK but 32 characters, so the length is counted after decoding.
        QTest::newRow("32 chinese characters")
            << Gbk(QString(32, QChar(0x5b66))) << QString(32, QChar(0x5b66)) << 1;
        QTest::newRow("33 characters") << code + "x" << QStringLiteral("error") << -2;
        QTest::newRow("31 characters") << code.left(31) << QStringLiteral("error") << -2;
        // One blank and 31 characters make 32, so the blank stays as part of the code.
        QTest::newRow("extracted text is not trimmed")
            << "<h2> " + code.left(31) + "</h2>" << QStringLiteral(" ") + Code32.left(31) << 1;
        // Here the blanks count as well: 1 + 32 + 1 is 34, which is no code.
        QTest::newRow("blank inside tags spoils the code")
            << "<h2> " + code + " </h2>" << QStringLiteral("error") << -2;
        QTest::newRow("nouser with blanks")
            << QByteArray("  nouser\r\n") << QStringLiteral("nouser") << -1;
        QTest::newRow("NOUSER in capitals")
            << QByteArray("NOUSER") << QStringLiteral("error") << -2;
        // The order of the search decides, not the position in the text: passerror stands first,
        // yet nouser wins.
        QTest::newRow("nouser before passerror")
            << QByteArray("passerror and nouser") << QStringLiteral("nouser") << -1;
        QTest::newRow("passerror in h2")
            << QByteArray("<h2>passerror</h2>") << QStringLiteral("passerror") << -3;
        QTest::newRow("passerror before nosessionid")
            << QByteArray("nosessionid passerror") << QStringLiteral("passerror") << -3;
        QTest::newRow("nosessionid")
            << QByteArray("<b>nosessionid</b>") << QStringLiteral("nosessionid") << -4;
        // With the closing tag in front there is nothing between the tags, and the whole text is
        // not used instead. The next row shows the same with a word.
        QTest::newRow("closing tag first")
            << "</h2>" + code + "<h2>" << QStringLiteral("error") << -2;
        QTest::newRow("closing tag first hides the word")
            << QByteArray("nouser</h2><h2>") << QStringLiteral("error") << -2;
        QTest::newRow("empty h2") << QByteArray("<h2></h2>nouser") << QStringLiteral("error") << -2;
        QTest::newRow("first h2 pair wins")
            << "<h2>nouser</h2><h2>" + code + "</h2>" << QStringLiteral("nouser") << -1;
        // Without a closing tag there is no pair, so the whole text is searched and the word is
        // found.
        QTest::newRow("opening tag alone")
            << QByteArray("<h2>nouser") << QStringLiteral("nouser") << -1;
        // Tags are matched in small letters only. The whole text of 4 + 32 + 5 = 41 characters is
        // left, too long for a code.
        QTest::newRow("capital tags are no tags")
            << "<H2>" + code + "</H2>" << QStringLiteral("error") << -2;
        QTest::newRow("word outside the tags is gone")
            << QByteArray("nouser<h2>whatever</h2>") << QStringLiteral("error") << -2;
        QTest::newRow("control characters trimmed")
            << QByteArray("\x01\x1f nosessionid\x7f") << QStringLiteral("nosessionid") << -4;
        QTest::newRow("empty") << QByteArray() << QStringLiteral("error") << -2;
        QTest::newRow("word error itself") << QByteArray("error") << QStringLiteral("error") << -2;
    }
    void reduction() {
        QFETCH(QByteArray, body);
        QFETCH(QString, reduced);
        QFETCH(int, outcome);
        const QString answer =
            QString::fromStdU16String(TTextCodec::AnsiToUtf16(body.toStdString()));
        QCOMPARE(ReduceLoginAnswer(answer), reduced);
        QCOMPARE(LoginOutcome(ReduceLoginAnswer(answer)), outcome);

        // The same bodies over the wire, through DoLogin.
        TRawHttpServer server;
        server.Answer.Body = body;
        TLoginExchange exchange(server.Host());
        // Values that no row sends, so that an unchanged session can be told from one that was
        // written.
        TSessionState session{QStringLiteral("earlier-code"), QStringLiteral("earlier-user")};
        QCOMPARE(exchange.DoLogin(session, QStringLiteral("demo"), QStringLiteral("demo123")),
                 outcome);
        if (outcome == 1) {
            QCOMPARE(session.SessionCode, reduced);
            QCOMPARE(session.UserName, QStringLiteral("demo"));
        } else {
            QCOMPARE(session.SessionCode, QStringLiteral("earlier-code"));
            QCOMPARE(session.UserName, QStringLiteral("earlier-user"));
        }
    }

    // Bytes outside the unreserved set become a percent sign and two capital hex digits. A blank
    // turns into %20, not into a plus sign.
    void percentEncoding_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("unreserved") << QByteArray("AZaz09-._~") << QByteArray("AZaz09-._~");
        QTest::newRow("reserved")
            << QByteArray(":/?#[]@!$&'()*+,;= %")
            << QByteArray("%3A%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%20%25");
        // The length of 4 is needed because the first byte is zero and would otherwise end the
        // string at once.
        QTest::newRow("bytes") << QByteArray("\x00\x7f\x80\xff", 4) << QByteArray("%00%7F%80%FF");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void percentEncoding() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, encoded);
        QCOMPARE(PercentEncode(bytes), encoded);
    }

    void requestBytes_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("plain") << QStringLiteral("demo") << QStringLiteral("demo-1.2_3~")
                               << QByteArray(
                                      "username=demo&password=demo-1.2_3~&code=TESTCLIENT123");
        // User name as UTF-8, password as GBK.
        QTest::newRow("chinese")
            << QString::fromUtf8("\xe5\xbc\xa0\xe4\xb8\x89")
            << QString::fromUtf8("\xe5\xbc\xa0\xe4\xb8\x89")
            << QByteArray("username=%E5%BC%A0%E4%B8%89&password=%D5%C5%C8%FD&code=TESTCLIENT123");
        // A bare & or = would split the query into other fields, and a plus could be read as a
        // blank, so all three have to be encoded.
        QTest::newRow("delimiters")
            << QStringLiteral("a b&c=d") << QStringLiteral("p+q%r#s/t?")
            << QByteArray(
                   "username=a%20b%26c%3Dd&password=p%2Bq%25r%23s%2Ft%3F&code=TESTCLIENT123");
        // The emoji is the UTF-16 pair D83D DE00. Each half is encoded by itself as three bytes,
        // ED A0 BD and ED B8 80, not as the four bytes of standard UTF-8. The Thai letter does not
        // exist in GBK and becomes a question mark, %3F.
        QTest::newRow("surrogate pair and unencodable")
            << QString::fromUtf8("\xf0\x9f\x98\x80") << QString::fromUtf8("x\xe0\xb8\x81")
            << QByteArray("username=%ED%A0%BD%ED%B8%80&password=x%3F&code=TESTCLIENT123");
    }
    void requestBytes() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QByteArray, query);
        TRawHttpServer server;
        server.Answer.Body = "nouser";
        TLoginExchange exchange(server.Host(), "TESTCLIENT123");
        QCOMPARE(exchange.RequestLogin(user, password), QStringLiteral("nouser"));
        QCOMPARE(server.Requests.size(), 1);
        // Compares the raw request line, so a change that QUrl made to the encoding on the way out
        // would show up here.
        QCOMPARE(server.RequestLine(0), "GET /ClientApi/login.ashx?" + query + " HTTP/1.1");
        QCOMPARE(
            server.Header(0, "User-Agent"),
            QByteArray(
                "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727)"));
        // Host() includes the port, and so must the header.
        QCOMPARE(server.Header(0, "Host"), server.Host().toLatin1());
    }

    // Sends nothing: it only looks at the defaults and at the address built from them.
    void productionExchange() {
        TLoginExchange exchange;
        QCOMPARE(exchange.ClientHost(), QStringLiteral(VOSTREL_CLIENT_HOST));
        QCOMPARE(exchange.ReadTimeout(), 10000);
        // Compared in encoded form, because the decoded one would hide a difference in the percent
        // encoding of the client code.
        QVERIFY(exchange.LoginUrl(QStringLiteral("u"), QStringLiteral("p"))
                    .toEncoded()
                    .endsWith("/ClientApi/login.ashx?username=u&password=p&code=" +
                              PercentEncode(VOSTREL_CLIENT_CODE)));
    }

    void failuresKeepTheEarlierSession_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("refused");
        QTest::newRow("refused") << 200 << false << 0 << true;
        QTest::newRow("status 500") << 500 << false << 0 << false;
        QTest::newRow("status 404") << 404 << false << 0 << false;
        QTest::newRow("dropped") << 200 << true << 0 << false;
        QTest::newRow("dropped while the service works") << 200 << true << 200 << false;
        // The answer would come after 1500 ms, long after the read time-out of 400 ms.
        QTest::newRow("time-out") << 200 << false << 1500 << false;
    }
    void failuresKeepTheEarlierSession() {
        QFETCH(int, status);
        QFETCH(bool, drop);
        QFETCH(int, delay);
        QFETCH(bool, refused);
        QString host;
        auto server = std::make_unique<TRawHttpServer>();
        server->Answer.Status = status;
        server->Answer.Drop = drop;
        server->Answer.DelayMs = delay;
        // A body that would log in, so only the failure itself gives -2.
        server->Answer.Body = Code32.toLatin1();
        // Taken before the reset below, since the refused row still needs the address of the
        // closed port.
        host = server->Host();
        if (refused)
            server.reset(); // nothing listens on that port any more
        TLoginExchange exchange(host, VOSTREL_CLIENT_CODE, 400);
        TSessionState session{Code32, QStringLiteral("first")};
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(exchange.DoLogin(session, QStringLiteral("second"), QStringLiteral("pw")), -2);
        // 1400 lies between the time-out of 400 ms and the answer at 1500 ms, so waiting for the
        // late answer would fail here.
        QVERIFY(clock.elapsed() < 1400); // the read time-out ended it, not the answer
        QCOMPARE(session.SessionCode, Code32);
        QCOMPARE(session.UserName, QStringLiteral("first"));
        // One login attempt reached the service, however it ended: nothing is sent again.
        if (server)
            QCOMPARE(server->Requests.size(), 1);
        // Comes after the count above because it sends a request of its own. The failure shows as
        // the same "error" that a useless answer reduces to, which is where -2 comes from.
        QCOMPARE(exchange.RequestLogin(QStringLiteral("second"), QStringLiteral("pw")),
                 QStringLiteral("error"));
    }

    void slowAnswerWithinTheTimeOutCounts() {
        TRawHttpServer server;
        server.Answer.Body = "<h2>" + Code32.toLatin1() + "</h2>";
        // 300 ms is well within the 2000 ms allowed, so a slow answer still logs in and fills the
        // empty session.
        server.Answer.DelayMs = 300;
        TLoginExchange exchange(server.Host(), VOSTREL_CLIENT_CODE, 2000);
        TSessionState session;
        QCOMPARE(exchange.DoLogin(session, QStringLiteral("demo"), QStringLiteral("x")), 1);
        QCOMPARE(session.SessionCode, Code32);
    }

    void bodyWithoutLengthIsReadToTheEnd() {
        TRawHttpServer server;
        server.Answer.Body = "  passerror  ";
        // Without a length the body ends when the connection closes. The blanks around the word
        // are then trimmed as usual.
        server.Answer.NoLength = true;
        TLoginExchange exchange(server.Host());
        QCOMPARE(exchange.RequestLogin(QStringLiteral("demo"), QStringLiteral("x")),
                 QStringLiteral("passerror"));
    }
};

QTEST_MAIN(TestLoginExchange)
#include "tst_loginexchange.moc"
