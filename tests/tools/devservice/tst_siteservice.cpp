/*
 * Drives the login and online-probe clients, and plain page requests, against a real dev service
 * process that is started once for the whole class. A test usually posts settings to
 * /_dev/site/config, makes its call, and then reads back what the service logged under
 * /_dev/site/requests. Settings are merged and stay in force between calls, so init() resets them
 * and the log before each test and each data row. That reset is what lets the tests compare exact
 * request counts and assume the demo account exists.
 */
#include "account/LoginExchange.h"
#include "account/OnlineProbe.h"
#include "tests/support/DevServiceProcess.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

class TestSiteService : public QObject {
    Q_OBJECT

    TDevServiceProcess FService;

    // Fetches the whole log anew on each call and keeps the entries of one kind in their logged
    // order, so last() on the result is the latest such request.
    QJsonArray Requests(const QString& kind) const {
        QJsonArray out;
        for (const QJsonValue& v :
             FService.GetJson(QStringLiteral("/_dev/site/requests")).array()) {
            if (v.toObject().value("kind").toString() == kind)
                out.append(v);
        }
        return out;
    }
    // The dot does not match a line break, so the title has to stand on one line. Without a match
    // the captured text is empty, and a comparison with an expected title fails.
    static QString Title(const QByteArray& html) {
        const auto m = QRegularExpression(QStringLiteral("<title>(.*)</title>"))
                           .match(QString::fromUtf8(html));
        return m.captured(1);
    }

private slots:
    // A failure here makes Qt Test skip every test function, so the others need not check that the
    // service runs.
    void initTestCase() { QVERIFY(FService.Start(QStringLiteral(DEV_SERVICE))); }

    // The answer to a settings request is a JSON object only if it was accepted, so a service that
    // has died shows up here and not as an odd result later.
    void init() {
        QVERIFY(FService.PostJson(QStringLiteral("/_dev/site/config"), R"({"reset": true})")
                    .isObject());
        // The tests count requests from zero, which depends on this call emptying the log.
        FService.PostJson(QStringLiteral("/_dev/site/requests"), "{}");
    }

    void demoAccountLogsIn() {
        TLoginExchange exchange(FService.Host(), "TESTCLIENT123");
        TSessionState session;
        // 1 is the success result. The refusals are negative, and refusals() and forcedAnswers()
        // pin them down.
        QCOMPARE(exchange.DoLogin(session, QStringLiteral("demo"), QStringLiteral("demo123")), 1);
        QCOMPARE(session.SessionCode.size(), 32);
        QCOMPARE(session.UserName, QStringLiteral("demo"));

        const QJsonArray logins = Requests(QStringLiteral("login"));
        QCOMPARE(logins.size(), 1);
        const QJsonObject r = logins[0].toObject();
        // Compares the raw target, so the order of the parameters and their encoding are part of
        // what is checked. The last one is the client code given to the constructor above.
        QCOMPARE(r.value("target").toString(),
                 QStringLiteral(
                     "/ClientApi/login.ashx?username=demo&password=demo123&code=TESTCLIENT123"));
        QCOMPARE(r.value("userAgent").toString(), QString::fromLatin1(ServiceUserAgent));
        QCOMPARE(r.value("method").toString(), QStringLiteral("Get"));

        // Every login hands out a fresh code; the index page knows it and sets the cookie.
        TSessionState second;
        QCOMPARE(exchange.DoLogin(second, QStringLiteral("demo"), QStringLiteral("demo123")), 1);
        QVERIFY(second.SessionCode != session.SessionCode);
        const THttpResult index =
            FService.Get(QStringLiteral("/ClientApi/index.ashx?code=") + second.SessionCode);
        QVERIFY(index.Ok);
        QVERIFY(QString::fromUtf8(index.Body).contains(QString::fromUtf8("欢迎，demo")));
        // Only the text is checked here: an unknown code is answered with a page that says the
        // pass is invalid.
        const THttpResult bad = FService.Get(QStringLiteral("/ClientApi/index.ashx?code=nonsense"));
        QVERIFY(QString::fromUtf8(bad.Body).contains(QString::fromUtf8("通行证无效")));
        // The accepted and the rejected visit are both logged.
        QCOMPARE(Requests(QStringLiteral("index")).size(), 2);
    }

    void refusals() {
        TLoginExchange exchange(FService.Host());
        TSessionState session;
        // An unknown user gives -1 and a wrong password -3. The next line differs from the right
        // password only in case, so it also shows that passwords are case-sensitive.
        QCOMPARE(exchange.DoLogin(session, QStringLiteral("nobody"), QStringLiteral("x")), -1);
        QCOMPARE(exchange.DoLogin(session, QStringLiteral("demo"), QStringLiteral("DEMO123")), -3);
        // Only the client code changes and the accounts stay, so the correct name and password
        // below are refused with -4 on account of the code alone.
        FService.PostJson(QStringLiteral("/_dev/site/config"),
                          R"({"clientCode": "OTHERCLIENT00"})");
        QCOMPARE(exchange.DoLogin(session, QStringLiteral("demo"), QStringLiteral("demo123")), -4);
        // The same session went through all three refusals, so none of them may have written a
        // code into it.
        QVERIFY(session.SessionCode.isEmpty());
    }

    void configuredAccountsAndCode() {
        // The accounts given here replace the built-in ones and are not added to them, which is
        // why demo is unknown in the first login below. The fixed session code makes the result
        // predictable.
        FService.PostJson(QStringLiteral("/_dev/site/config"),
                          QString::fromUtf8(R"({"accounts": {"张三": "密码 1"},
                                   "sessionCode": "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"})")
                              .toUtf8());
        TLoginExchange exchange(FService.Host());
        TSessionState session;
        QCOMPARE(exchange.DoLogin(session, QStringLiteral("demo"), QStringLiteral("demo123")), -1);
        QCOMPARE(exchange.DoLogin(session, QString::fromUtf8("张三"), QString::fromUtf8("密码 1")),
                 1);
        QCOMPARE(session.SessionCode, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"));
        const QJsonArray logins = Requests(QStringLiteral("login"));
        // The two fields use different encodings. The name goes out as UTF-8, so 张 is E5 BC A0,
        // while the password goes out as GBK, so 密 is C3 DC. The space becomes %20, not a plus
        // sign. last() is needed because the refused demo login is in the log too.
        QCOMPARE(logins.last().toObject().value("target").toString(),
                 QStringLiteral(
                     "/ClientApi/"
                     "login.ashx?username=%E5%BC%A0%E4%B8%89&password=%C3%DC%C2%EB%201&code=") +
                     QString::fromLatin1(PercentEncode(VOSTREL_CLIENT_CODE)));
    }

    // Each row holds settings for the login answer and the result DoLogin must make of it. The
    // delays are chosen around the 500 ms time-out that forcedAnswers() passes to the client.
    void forcedAnswers_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("outcome");
        // The space in front and the line break behind must not keep the word from being
        // recognised.
        QTest::newRow("body nouser") << QByteArray(R"({"login": {"body": " nouser\r\n"}})") << -1;
        QTest::newRow("body passerror in h2")
            << QByteArray(R"({"login": {"body": "<h2>passerror</h2>"}})") << -3;
        QTest::newRow("body nosessionid")
            << QByteArray(R"({"login": {"body": "nosessionid"}})") << -4;
        // An answer that matches no known word gives -2, the same result as an error status, a
        // dropped connection or a time-out.
        QTest::newRow("arbitrary body")
            << QByteArray(R"({"login": {"body": "<html>oops</html>"}})") << -2;
        // bodyHex gives the body as hex digits in place of text, and the result must be the same
        // as for the nouser row.
        QTest::newRow("exact bytes")
            << QByteArray(R"({"login": {"bodyHex": "6e6f75736572"}})") << -1;
        QTest::newRow("error status") << QByteArray(R"({"login": {"status": 500}})") << -2;
        QTest::newRow("dropped") << QByteArray(R"({"login": {"drop": true}})") << -2;
        // 1500 ms is well over the client's 500 ms, so the call must end by itself with -2.
        QTest::newRow("delay past the time-out")
            << QByteArray(R"({"login": {"delayMs": 1500}})") << -2;
        // 100 ms is below the limit, so the normal answer still arrives and the login succeeds.
        QTest::newRow("delay within the time-out")
            << QByteArray(R"({"login": {"delayMs": 100}})") << 1;
        // Every byte within the read time-out, the whole answer in the end.
        QTest::newRow("dripping") << QByteArray(R"({"login": {"dripMs": 20}})") << 1;
    }
    void forcedAnswers() {
        QFETCH(QByteArray, config);
        QFETCH(int, outcome);
        const QJsonDocument applied =
            FService.PostJson(QStringLiteral("/_dev/site/config"), config);
        QVERIFY(applied.isObject());
        TLoginExchange exchange(FService.Host(), VOSTREL_CLIENT_CODE, 500);
        // The session starts with recognisable values so that a failed login that clears or
        // overwrites the code is noticed.
        TSessionState session{QStringLiteral("kept"), QStringLiteral("kept")};
        QCOMPARE(exchange.DoLogin(session, QStringLiteral("demo"), QStringLiteral("demo123")),
                 outcome);
        // A successful login replaces the code, so the check applies only to the failures.
        if (outcome != 1)
            QCOMPARE(session.SessionCode, QStringLiteral("kept"));
        // A body of null goes back to the normal answer.
        FService.PostJson(
            QStringLiteral("/_dev/site/config"),
            R"({"login": {"body": null, "status": 200, "drop": false, "delayMs": 0, "dripMs": 0}})");
        // The same exchange object is used again, so a failure must not leave it in a state that
        // spoils the next login.
        QCOMPARE(exchange.DoLogin(session, QStringLiteral("demo"), QStringLiteral("demo123")), 1);
    }

    void probe() {
        // A loopback caller gets a stand-in, since 127.0.0.1 means offline to the client.
        QCOMPARE(GetOnlineAddress(FService.Host()), QStringLiteral("192.0.2.1"));
        // The line break after the address has to be stripped by the client.
        FService.PostJson(QStringLiteral("/_dev/site/config"),
                          R"({"probe": {"body": "10.1.2.3\r\n"}})");
        QCOMPARE(GetOnlineAddress(FService.Host()), QStringLiteral("10.1.2.3"));
        // Text that is no address counts as offline, which the client expresses as 127.0.0.1.
        FService.PostJson(QStringLiteral("/_dev/site/config"),
                          R"({"probe": {"body": "not an address"}})");
        QCOMPARE(GetOnlineAddress(FService.Host()), QStringLiteral("127.0.0.1"));
        // The null body brings back the normal answer, so the status alone causes the offline
        // result.
        FService.PostJson(QStringLiteral("/_dev/site/config"),
                          R"({"probe": {"body": null, "status": 502}})");
        QCOMPARE(GetOnlineAddress(FService.Host()), QStringLiteral("127.0.0.1"));
        // Status 200 has to be set again because settings are merged; with 502 left in place the
        // test would pass without the delay. 1200 ms is far beyond the 300 ms allowed below.
        FService.PostJson(QStringLiteral("/_dev/site/config"),
                          R"({"probe": {"status": 200, "delayMs": 1200}})");
        QCOMPARE(GetOnlineAddress(FService.Host(), 300), QStringLiteral("127.0.0.1"));
        // There were five calls to GetOnlineAddress, and the one that timed out is logged as well.
        const QJsonArray probes = Requests(QStringLiteral("probe"));
        QCOMPARE(probes.size(), 5);
        QCOMPARE(probes[0].toObject().value("target").toString(),
                 QStringLiteral("/ClientApi/login.ashx"));
        // A probe uses the login path without a query, and the service must not log it as a login.
        QVERIFY(Requests(QStringLiteral("login")).isEmpty());
    }

    // Titles by path. Some paths carry a query, which must not change the page that is found.
    void sitePages_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("home") << QStringLiteral("/") << QString::fromUtf8("Vostrel网");
        QTest::newRow("study") << QStringLiteral("/member/study_course.aspx?MenuIndex=1")
                               << QString::fromUtf8("我的课程");
        QTest::newRow("member") << QStringLiteral("/member/index.aspx")
                                << QString::fromUtf8("我的Vostrel网");
        QTest::newRow("books") << QStringLiteral("/book/index.aspx")
                               << QString::fromUtf8("购买教材");
        QTest::newRow("courses") << QStringLiteral("/buy/index.html")
                                 << QString::fromUtf8("购买课程");
        QTest::newRow("friends") << QStringLiteral("/member/friends.aspx")
                                 << QString::fromUtf8("推荐有礼");
        QTest::newRow("top up") << QStringLiteral("/member/voucherol.aspx?MenuIndex=2")
                                << QString::fromUtf8("充值");
        QTest::newRow("forgot") << QStringLiteral("/help/forget.aspx")
                                << QString::fromUtf8("找回密码");
        QTest::newRow("register") << QStringLiteral("/member/register.aspx")
                                  << QString::fromUtf8("注册新账号");
        QTest::newRow("logout") << QStringLiteral("/member/logout.aspx")
                                << QString::fromUtf8("退出登录");
    }
    void sitePages() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        const THttpResult page = FService.Get(path);
        QVERIFY(page.Ok);
        QCOMPARE(Title(page.Body), title);
        // Logout is logged under a kind of its own and the other paths as "page". The log was
        // emptied by init(), so exactly one entry is expected.
        QCOMPARE(Requests(path.contains(QStringLiteral("logout")) ? QStringLiteral("logout")
                                                                  : QStringLiteral("page"))
                     .size(),
                 1);
    }

    // Pages that move, for measuring what animation costs a client, and the frame reports.
    void animatedPages() {
        // A page counts as moving when its text contains a CSS @keyframes rule.
        const auto animated = [&](const QString& path) {
            return QString::fromUtf8(FService.Get(path).Body)
                .contains(QStringLiteral("@keyframes"));
        };
        QVERIFY(!animated(QStringLiteral("/")));
        FService.PostJson(QStringLiteral("/_dev/site/config"), R"({"animated": true})");
        QVERIFY(animated(QStringLiteral("/")));
        // The setting also reaches the login index page, even when that page only reports an
        // invalid code.
        QVERIFY(animated(QStringLiteral("/ClientApi/index.ashx?code=nonsense")));
        // Animation must leave the rest of the page as it was, its title included.
        QCOMPARE(Title(FService.Get(QStringLiteral("/book/index.aspx")).Body),
                 QString::fromUtf8("购买教材"));
        FService.PostJson(QStringLiteral("/_dev/site/frames"), R"({"frames": 118, "ms": 2000.5})");
        const QJsonArray frames = FService.GetJson(QStringLiteral("/_dev/site/frames")).array();
        QVERIFY(!frames.isEmpty());
        // init() does not clear the frame reports, so the test relies on the newest one and not on
        // their number.
        const QJsonObject last = frames.last().toObject();
        QCOMPARE(last.value("frames").toDouble(), 118.0);
        QCOMPARE(last.value("ms").toDouble(), 2000.5);
        // The report posted above has no such field, so the service must have added it from the
        // request.
        QVERIFY(last.contains("userAgent"));
        FService.PostJson(QStringLiteral("/_dev/site/config"), R"({"reset": true})");
        QVERIFY(!animated(QStringLiteral("/")));
    }

    void pageFaults() {
        // The forced status applies to site pages. The result is then not Ok, but Status still
        // holds the code, so a caller can tell 404 from a lost connection.
        FService.PostJson(QStringLiteral("/_dev/site/config"), R"({"pages": {"status": 404}})");
        const THttpResult page = FService.Get(QStringLiteral("/member/index.aspx"));
        QVERIFY(!page.Ok);
        QCOMPARE(page.Status, 404);
    }

    void banner() {
        const THttpResult image = FService.Get(QStringLiteral("/OA/GetImage.ashx"));
        QVERIFY(image.Ok);
        QVERIFY(image.Body.size() > 1000);
        // The format is named, so data in another format is not accepted. A failed decode gives an
        // empty image, whose size cannot equal the one expected.
        const QImage picture = QImage::fromData(image.Body, "JPG");
        QCOMPARE(picture.size(), QSize(404, 60));
        // A configured body is sent as it is, without a check that it is a picture.
        FService.PostJson(QStringLiteral("/_dev/site/config"), R"({"image": {"body": "tiny"}})");
        QCOMPARE(FService.Get(QStringLiteral("/OA/GetImage.ashx")).Body, QByteArray("tiny"));
        QCOMPARE(Requests(QStringLiteral("image")).size(), 2);
    }

    // Uses the HTTP client directly because the test needs the status, which PostJson does not
    // hand back.
    void badControlRequest() {
        THttpClient http;
        const THttpResult r = http.Post(FService.Url(QStringLiteral("/_dev/site/config")), "{nope",
                                        "application/json");
        QCOMPARE(r.Status, 400);
    }
};

QTEST_MAIN(TestSiteService)
#include "tst_siteservice.moc"
