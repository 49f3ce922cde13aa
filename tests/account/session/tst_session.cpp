/*
 * Runs the session routines against a fake host that writes every action it is asked for into one
 * ordered log, so a test can compare the exact steps and not just the end state. The connection
 * tests call the check once per tick and pass the same `offline` flag each time; that flag carries
 * the state from one tick to the next, while the fake's queued probe answers play the network.
 * Other tests call the after-login and re-login steps directly, without a probe. The last ones
 * check how the page addresses are built and that a session code survives its trip through the
 * query string.
 */
#include "account/Session.h"

#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Records every call of the session routines, as "name:arguments".
class TRecordingHost : public TSessionHost {
public:
    // The order of entries is the order of calls, so comparing the whole list also catches an
    // extra or a swapped step. `SessionCode` is const and leaves no entry; expected lists must not
    // count on one.
    QStringList Calls;
    QString Code = QStringLiteral("0123456789abcdef0123456789abcdef");
    QString StoredUser = QStringLiteral("learner");
    QString StoredPassword = QStringLiteral("secret");
    QStringList Probe; // answers in turn
    // Cast to the outcome type in `DoLogin`. With 1 the re-login goes on to the after-login steps;
    // the failure test sets -3 and expects none of them.
    int LoginOutcome = 1;

    TLoginOutcome DoLogin(const QString& user, const QString& password) override {
        Calls << QStringLiteral("DoLogin:%1/%2").arg(user, password);
        return TLoginOutcome(LoginOutcome);
    }
    QString SessionCode() const override { return Code; }
    void SetUserName(const QString& user) override { Calls << "SetUserName:" + user; }
    void ShowBalloon(const QString& title, const QString& text, TBalloonKind kind) override {
        // The two-argument `arg` fills %1 and %2 in one pass and leaves %3 for the kind, so the
        // entry ends with the kind as a number.
        Calls << QStringLiteral("Balloon:[%1][%2]%3").arg(title, text).arg(int(kind));
    }
    void Navigate(const QString& url) override { Calls << "Navigate:" + url; }
    void SetUserNamePanel(const QString& text) override { Calls << "UserPanel:" + text; }
    void SetLoginStatePanel(const QString& text) override { Calls << "StatePanel:" + text; }
    void StartConnectionWatch() override { Calls << QStringLiteral("StartWatch"); }
    void QueueClientEventCheck() override { Calls << QStringLiteral("QueueClientEventCheck"); }
    QString ReadString(const QString& path, const QString& def) override {
        // Logged before the path is looked at, so reading a setting the fake does not know shows
        // up too and breaks an exact comparison.
        Calls << "Read:" + path;
        if (path == QLatin1String("\\login\\editusername.Text"))
            return StoredUser;
        if (path == QLatin1String("\\login\\editpassword.Text"))
            return StoredPassword;
        return def;
    }
    QString GetOnlineAddress() override {
        Calls << QStringLiteral("Probe");
        // Once the queue is empty each further probe gives the loopback address, which the
        // routines take as a lost connection. A test that wants to stay online must queue one
        // answer per tick.
        return Probe.isEmpty() ? QStringLiteral("127.0.0.1") : Probe.takeFirst();
    }
};

// The seven calls expected after a successful login, in order. The texts are compared to the
// letter, trailing blanks in the balloon included. The address comes from `IndexPageUrl` itself,
// so this list checks when it is opened; its form is checked in the address tests.
QStringList AfterLoginCalls(const QString& user, const QString& code) {
    return {"SetUserName:" + user,
            QStringLiteral("Balloon:[登录成功  ][Vostrel已登录 ]1"),
            "Navigate:" + IndexPageUrl(code),
            "UserPanel:账号：" + user,
            QStringLiteral("StatePanel:登录状态：已登录"),
            QStringLiteral("StartWatch"),
            QStringLiteral("QueueClientEventCheck")};
}

} // namespace

class TestSession : public QObject {
    Q_OBJECT
private slots:
    void afterLoginRunsItsStepsInOrder();
    void lossIsToldOnce();
    void returnLogsInAgain();
    void reLoginNeedsBothStoredFields_data();
    void reLoginNeedsBothStoredFields();
    void failedReLoginStaysSilent();
    void presentConnectionChangesNothing();
    void addresses();
    // The Session code is one query value on the wire, whatever its characters.
    void sessionCodeIsOneQueryValue_data();
    void sessionCodeIsOneQueryValue();
};

void TestSession::afterLoginRunsItsStepsInOrder() {
    TRecordingHost host;
    SessionAfterLogin(host, QStringLiteral("学员01"));
    QCOMPARE(host.Calls, AfterLoginCalls(QStringLiteral("学员01"), host.Code));
}

void TestSession::lossIsToldOnce() {
    TRecordingHost host;
    // The caller owns the flag and the routine changes it by reference. It has to live outside the
    // loop, or each tick would look like a new loss.
    bool offline = false;
    for (int tick = 0; tick < 10; ++tick)
        SessionCheckConnection(host, offline);
    QVERIFY(offline);
    // `filter` keeps entries containing the text, and comparing with a one-element list demands
    // exactly one balloon in ten ticks: the first tick reports, the other nine stay quiet.
    QCOMPARE(host.Calls.filter(QStringLiteral("Balloon:")),
             QStringList{QStringLiteral("Balloon:[连接失败][连接Vostrel网失败请检查网络]2")});
    QCOMPARE(host.Calls.filter(QStringLiteral("StatePanel:")),
             QStringList{QStringLiteral("StatePanel:登录状态：连接断开")});
    QCOMPARE(host.Calls.filter(QStringLiteral("DoLogin")).size(), 0);
}

void TestSession::returnLogsInAgain() {
    TRecordingHost host;
    bool offline = false;
    // The first tick sees the loopback address and goes offline; the second sees a real address,
    // which counts as the return.
    host.Probe = {QStringLiteral("127.0.0.1"), QStringLiteral("10.0.0.1")};
    SessionCheckConnection(host, offline);
    // Drops the balloon and panel entries of the loss, so the expected list begins with the second
    // probe.
    host.Calls.clear();
    SessionCheckConnection(host, offline);
    QVERIFY(!offline);
    // Both stored fields are read before the login is tried: four entries here, then the seven
    // after-login calls, eleven in all.
    QStringList expected{QStringLiteral("Probe"), QStringLiteral("Read:\\login\\editusername.Text"),
                         QStringLiteral("Read:\\login\\editpassword.Text"),
                         QStringLiteral("DoLogin:learner/secret")};
    expected << AfterLoginCalls(QStringLiteral("learner"), host.Code);
    QCOMPARE(host.Calls, expected);
}

void TestSession::reLoginNeedsBothStoredFields_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("no user") << QString() << QStringLiteral("secret");
    QTest::newRow("no password") << QStringLiteral("learner") << QString();
    QTest::newRow("neither") << QString() << QString();
}

void TestSession::reLoginNeedsBothStoredFields() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    // The fake's outcome stays at 1, so a login tried by mistake would also leave a success
    // balloon and fail the second check.
    TRecordingHost host;
    host.StoredUser = user;
    host.StoredPassword = password;
    SessionReLogin(host);
    QCOMPARE(host.Calls.filter(QStringLiteral("DoLogin")).size(), 0);
    QCOMPARE(host.Calls.filter(QStringLiteral("Balloon")).size(), 0);
}

// A failed re-login leaves the panel at "disconnected" and tries nothing more until the next
// loss and return.
void TestSession::failedReLoginStaysSilent() {
    TRecordingHost host;
    host.LoginOutcome = -3;
    bool offline = false;
    // The third answer matters: without it the queue would be empty, the last tick would get the
    // loopback address and report a second loss.
    host.Probe = {QStringLiteral("127.0.0.1"), QStringLiteral("10.0.0.1"),
                  QStringLiteral("10.0.0.1")};
    SessionCheckConnection(host, offline);
    host.Calls.clear();
    SessionCheckConnection(host, offline);
    SessionCheckConnection(host, offline);
    // The flag is cleared by the return itself, not by a successful login. That is why the third
    // tick does not try again.
    QVERIFY(!offline);
    QCOMPARE(host.Calls.filter(QStringLiteral("DoLogin")).size(), 1);
    QCOMPARE(host.Calls.filter(QStringLiteral("Balloon")).size(), 0);
    // Matches both "UserPanel" and "StatePanel" entries, so neither panel may change after the
    // failed login.
    QCOMPARE(host.Calls.filter(QStringLiteral("Panel")).size(), 0);
}

void TestSession::presentConnectionChangesNothing() {
    TRecordingHost host;
    bool offline = false;
    // A private network address is enough to count as connected; no login or message follows, just
    // the probe.
    host.Probe = {QStringLiteral("192.168.1.9")};
    SessionCheckConnection(host, offline);
    QCOMPARE(host.Calls, QStringList{QStringLiteral("Probe")});
    QVERIFY(!offline);
}

void TestSession::addresses() {
    QVERIFY(IndexPageUrl(QStringLiteral("ABC"))
                .endsWith(QLatin1String("/ClientApi/index.ashx?code=ABC")));
    QVERIFY(IndexPageUrl(QStringLiteral("ABC")).startsWith(QLatin1String("http://")));
    QVERIFY(LogoutPageUrl().endsWith(QLatin1String("/member/logout.aspx")));
}

void TestSession::sessionCodeIsOneQueryValue_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("wire"); // what follows "?code="
    const QString usual = QStringLiteral("0123456789abcdefABCDEF0123456789");
    QTest::newRow("usual letters and digits") << usual << usual;
    QTest::newRow("ampersand") << QStringLiteral("a&b=c") << QStringLiteral("a%26b%3Dc");
    QTest::newRow("hash") << QStringLiteral("a#b") << QStringLiteral("a%23b");
    QTest::newRow("blank") << QStringLiteral("a b") << QStringLiteral("a%20b");
    QTest::newRow("plus") << QStringLiteral("a+b") << QStringLiteral("a%2Bb");
    // The percent sign is escaped itself, giving "%2526". Decoding once then returns the literal
    // "a%26"; left alone it would come back as "a&".
    QTest::newRow("percent") << QStringLiteral("a%26") << QStringLiteral("a%2526");
    QTest::newRow("slash and query") << QStringLiteral("/x?y") << QStringLiteral("%2Fx%3Fy");
    QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("码") << QStringLiteral("%E7%A0%81");
    QTest::newRow("control byte") << QStringLiteral("a\nb") << QStringLiteral("a%0Ab");
    QTest::newRow("empty") << QString() << QString();
}

void TestSession::sessionCodeIsOneQueryValue() {
    QFETCH(QString, code);
    QFETCH(QString, wire);
    const QString url = IndexPageUrl(code);
    QVERIFY2(url.endsWith(QStringLiteral("/ClientApi/index.ashx?code=") + wire), qPrintable(url));
    // As the browser reads it: one item, the code itself, no fragment, the same path.
    const QUrl parsed(url);
    QVERIFY(parsed.isValid());
    QCOMPARE(parsed.path(), QStringLiteral("/ClientApi/index.ashx"));
    QVERIFY(!parsed.hasFragment());
    const QUrlQuery query(parsed);
    // An unescaped "&" in the code would split the query into two items, as "a&b=c" would, and
    // fail here. The empty code still counts as one item, with an empty value.
    QCOMPARE(query.queryItems().size(), 1);
    // `FullyDecoded` is needed because the default decoding may leave some escapes in place, and
    // then the result would differ from the code.
    QCOMPARE(query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), code);
}

QTEST_MAIN(TestSession)
#include "tst_session.moc"
