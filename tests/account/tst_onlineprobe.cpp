#include "account/OnlineProbe.h"

#include "tests/support/RawHttpServer.h"

#include <QElapsedTimer>
#include <QtTest>

class TestOnlineProbe : public QObject {
    Q_OBJECT

private slots:
    void isIPv4Address_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << QStringLiteral("10.0.0.1") << true;
        // Both 001 and 010 stay in range whether read as decimal or octal, so this row settles
        // only that leading zeros are allowed.
        QTest::newRow("blanks and leading zeros")
            << QStringLiteral("  192.168.001.010 \r\n") << true;
        QTest::newRow("sentinel itself") << QStringLiteral("127.0.0.1") << true;
        QTest::newRow("all zeros") << QStringLiteral("0.0.0.0") << true;
        QTest::newRow("all 255") << QStringLiteral("255.255.255.255") << true;
        // A part is judged by its value, not its digit count: ten digits here, but the value is 1.
        QTest::newRow("many leading zeros") << QStringLiteral("0000000001.2.3.4") << true;
        // The literal is split because a hex escape takes in every hex digit that follows: "\x011"
        // would be one character. QString::trimmed() would leave both control characters in place.
        QTest::newRow("control characters around") << QStringLiteral("\x01"
                                                                     "1.2.3.4\x1f")
                                                   << true;
        QTest::newRow("three parts") << QStringLiteral("1.2.3") << false;
        QTest::newRow("five parts") << QStringLiteral("1.2.3.4.5") << false;
        QTest::newRow("256") << QStringLiteral("256.1.1.1") << false;
        QTest::newRow("empty parts") << QStringLiteral("1...234") << false;
        QTest::newRow("letters") << QStringLiteral("a.b.c.d") << false;
        QTest::newRow("too short") << QStringLiteral("1.2.3.") << false;
        // Nine characters pass a minimum length of seven, so the empty last part itself has to be
        // refused.
        QTest::newRow("trailing empty part") << QStringLiteral("11.22.33.") << false;
        QTest::newRow("inner blank") << QStringLiteral("1.2. 3.4") << false;
        // QString's number conversion accepts a leading plus, so the characters need a check of
        // their own.
        QTest::newRow("sign") << QStringLiteral("+1.2.3.4") << false;
        // Twenty digits exceed 64 bits; the part must be refused, not wrapped into range.
        QTest::newRow("huge part") << QStringLiteral("99999999999999999999.1.1.1") << false;
        // QChar::isDigit() is true for these, so only ASCII digits may count.
        QTest::newRow("arabic-indic digits")
            << QString::fromUtf8("\xd9\xa1.\xd9\xa2.\xd9\xa3.\xd9\xa4") << false;
        QTest::newRow("full-width digits")
            << QString::fromUtf8("\xef\xbc\x91\xef\xbc\x90.0.0.1") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("html") << QStringLiteral("<html>1.2.3.4</html>") << false;
        QTest::newRow("ipv6") << QStringLiteral("::ffff:1.2.3.4") << false;
    }
    void isIPv4Address() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(IsIPv4Address(text), accepted);
    }

    void probeAnswers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("address");
        QTest::newRow("address") << QByteArray("10.0.0.1") << 200 << false
                                 << QStringLiteral("10.0.0.1");
        // Only the surrounding blanks go; the leading zeros come back as they were sent.
        QTest::newRow("trimmed") << QByteArray(" 192.168.001.010\r\n") << 200 << false
                                 << QStringLiteral("192.168.001.010");
        QTest::newRow("sentinel") << QByteArray("127.0.0.1") << 200 << false
                                  << QStringLiteral("127.0.0.1");
        QTest::newRow("not an address")
            << QByteArray("<h2>nouser</h2>") << 200 << false << QStringLiteral("127.0.0.1");
        // The body alone would be accepted, so the status has to decide.
        QTest::newRow("error status with an address")
            << QByteArray("10.0.0.1") << 503 << false << QStringLiteral("127.0.0.1");
        QTest::newRow("dropped") << QByteArray("10.0.0.1") << 200 << true
                                 << QStringLiteral("127.0.0.1");
    }
    void probeAnswers() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(bool, drop);
        QFETCH(QString, address);
        TRawHttpServer server;
        server.Answer.Body = body;
        server.Answer.Status = status;
        server.Answer.Drop = drop;
        QCOMPARE(GetOnlineAddress(server.Host()), address);
        // Sent once, also when the connection drops before the answer.
        QCOMPARE(server.Requests.size(), 1);
        // The login endpoint without any query.
        QCOMPARE(server.RequestLine(0), QByteArray("GET /ClientApi/login.ashx HTTP/1.1"));
        QCOMPARE(
            server.Header(0, "User-Agent"),
            QByteArray(
                "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727)"));
    }

    void timeOutAndRefusalCountAsLost() {
        QString host;
        {
            // The inner block ends the server while its host text lives on, so the probe then
            // meets an address where nobody listens.
            TRawHttpServer gone;
            host = gone.Host();
        }
        QCOMPARE(GetOnlineAddress(host), QStringLiteral("127.0.0.1"));

        TRawHttpServer slow;
        slow.Answer.Body = "10.0.0.1";
        slow.Answer.DelayMs = 1500;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(GetOnlineAddress(slow.Host(), 300), QStringLiteral("127.0.0.1"));
        // The answer is valid but comes after 1500 ms. Staying under 1400 proves that the 300 ms
        // limit ended the call, with room for a slow machine.
        QVERIFY(clock.elapsed() < 1400);
    }

    // Pins the constant instead of spending five seconds on a real wait.
    void productionProbeWaitsFiveSeconds() { QCOMPARE(ProbeReadTimeout, 5000); }
};

QTEST_MAIN(TestOnlineProbe)
#include "tst_onlineprobe.moc"
