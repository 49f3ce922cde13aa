// The desktop's proxy: with the proxy variable set, the login, the banner, the pages, the remote
// data call and the probe all go through it; without it, all go direct. The web engine never
// sends loopback addresses through a proxy, so the proxied run reaches the service by a name that
// only the test's proxy resolves: nothing arrives unless it came through the proxy.
#include "tests/e2e/E2eSteps.h"
#include "tests/support/RecordingProxy.h"

#include <QFile>
#include <QTest>

using namespace e2e;

namespace {

const QString ServiceName = QStringLiteral("vostrel-e2e.test");

QStringList Seen(const TRecordingProxy& proxy) {
    QStringList seen;
    for (const auto& passed : proxy.Passed)
        seen << QString::fromLatin1(passed.Method) + u' ' + passed.Url.toString();
    return seen;
}

} // namespace

class TestE2eProxy : public QObject {
    Q_OBJECT
private slots:
    void everythingThroughTheDesktopProxy();
    void proxyWithALogin();
};

void TestE2eProxy::everythingThroughTheDesktopProxy() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    TRecordingProxy proxy({ServiceName});
    desktop.SetServiceHost(QStringLiteral("%1:%2").arg(ServiceName).arg(desktop.ServicePort()));
    desktop.SetAppVariable(QStringLiteral("http_proxy"), proxy.Url());

    QProcess* app = nullptr;
    const qulonglong main = StartAndLogIn(desktop, app);
    QVERIFY2(main, qPrintable(Seen(proxy).join(u'\n')));
    // The banner, the login, the index page in the browser, the remote data call after the login.
    QTRY_VERIFY_WITH_TIMEOUT(!proxy.PassedFor(QStringLiteral("/OA/GetImage.ashx")).isEmpty(),
                             20000);
    QCOMPARE(proxy.PassedFor(QStringLiteral("/ClientApi/login.ashx?username=demo&")).size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(
        !proxy.PassedFor(QStringLiteral("/ClientApi/index.ashx?code=")).isEmpty(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!proxy.PassedFor(QStringLiteral("/BIN")).isEmpty(), 20000);
    QCOMPARE(proxy.PassedFor(QStringLiteral("/BIN")).first().Method, QByteArray("POST"));
    // A page from the toolbar (我的课程).
    QTest::qWait(1000);
    desktop.ClickAt(main, 126, 21);
    QTRY_VERIFY2_WITH_TIMEOUT(
        !proxy.PassedFor(QStringLiteral("/member/study_course.aspx")).isEmpty(),
        qPrintable(Seen(proxy).join(u'\n')), 20000);
    // The probe, at the connectivity watch's first tick.
    QTRY_VERIFY_WITH_TIMEOUT(proxy.PassedFor(QStringLiteral("/ClientApi/login.ashx")).size() >= 2,
                             45000);
    bool bareProbe = false;
    for (const auto& passed : proxy.PassedFor(QStringLiteral("/ClientApi/login.ashx")))
        bareProbe |= !passed.Url.hasQuery();
    QVERIFY(bareProbe);
    QTest::qWait(1000);
    desktop.Screenshot(QStringLiteral("through-the-proxy"));
    // The service saw exactly what passed the proxy.
    QCOMPARE(Requests(desktop, QStringLiteral("login")).size(), 1);
    QVERIFY(!Requests(desktop, QStringLiteral("probe")).isEmpty());
    for (const auto& passed : proxy.Passed)
        QCOMPARE(passed.Url.host(), ServiceName);
    QCOMPARE(Terminate(app), 0);

    // Without the variable, on the service's own address: nothing passes the proxy.
    const int passedBefore = int(proxy.Passed.size());
    desktop.SetServiceHost(QStringLiteral("127.0.0.1:%1").arg(desktop.ServicePort()));
    desktop.RemoveAppVariable(QStringLiteral("http_proxy"));
    desktop.Control(QStringLiteral("/_dev/site/requests"), "clear");
    QVERIFY(QFile::remove(ConfigFile(desktop))); // the first run again: the dialog
    const qulonglong second = StartAndLogIn(desktop, app);
    QVERIFY(second);
    QTRY_VERIFY_WITH_TIMEOUT(!Requests(desktop, QStringLiteral("index")).isEmpty(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!Requests(desktop, QStringLiteral("image")).isEmpty(), 20000);
    QCOMPARE(Requests(desktop, QStringLiteral("login")).size(), 1);
    QTest::qWait(2000);
    QCOMPARE(int(proxy.Passed.size()), passedBefore);
    QCOMPARE(Terminate(app), 0);
}

// A proxy that wants a login, given in the variable: the program's requests and the pages log in.
void TestE2eProxy::proxyWithALogin() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    TRecordingProxy proxy({ServiceName});
    proxy.RequiredLogin = "learner:s3cret";
    desktop.SetServiceHost(QStringLiteral("%1:%2").arg(ServiceName).arg(desktop.ServicePort()));
    desktop.SetAppVariable(QStringLiteral("http_proxy"),
                           QStringLiteral("http://learner:s3cret@127.0.0.1:%1").arg(proxy.Port()));
    QProcess* app = nullptr;
    const qulonglong main = StartAndLogIn(desktop, app);
    QVERIFY2(main, qPrintable(Seen(proxy).join(u'\n')));
    QTRY_VERIFY2_WITH_TIMEOUT(
        !proxy.PassedFor(QStringLiteral("/ClientApi/index.ashx?code=")).isEmpty(),
        qPrintable(Seen(proxy).join(u'\n') + QStringLiteral("\nrefused: %1").arg(proxy.Refused)),
        20000);
    QTest::qWait(1500);
    desktop.Screenshot(QStringLiteral("through-a-proxy-with-a-login"));
    QCOMPARE(proxy.PassedFor(QStringLiteral("/ClientApi/login.ashx?username=demo&")).size(), 1);
    QCOMPARE(Terminate(app), 0);
}

QTEST_GUILESS_MAIN(TestE2eProxy)
#include "tst_e2e_proxy.moc"
