// The session against the dev service: the connection lost and found again, and a second start
// of the program while the first runs hidden in the tray.
#include "tests/e2e/E2eSteps.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

using namespace e2e;

class TestE2eSession : public QObject {
    Q_OBJECT
private slots:
    void connectionLostAndFound();
    void secondStartRaisesTheFirst();
    void reLoginCommand();
};

void TestE2eSession::connectionLostAndFound() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QProcess* app = nullptr;
    const qulonglong main = StartAndLogIn(desktop, app);
    QVERIFY(main);
    QTRY_VERIFY_WITH_TIMEOUT(!Requests(desktop, QStringLiteral("index")).isEmpty(), 20000);
    // Let the login balloon go before counting windows.
    QTest::qWait(11000);
    const int windowsBefore = WindowsOf(desktop, app->processId()).size();
    QVERIFY(Requests(desktop, QStringLiteral("probe")).isEmpty()); // no probe before the tick

    // The connection goes: the probe's answer is no address.
    Configure(desktop, QJsonObject{{"probe", QJsonObject{{"drop", true}}}});
    QTRY_VERIFY_WITH_TIMEOUT(Requests(desktop, QStringLiteral("probe")).size() >= 1, 40000);
    // One balloon: one window more for a while.
    QTRY_VERIFY_WITH_TIMEOUT(WindowsOf(desktop, app->processId()).size() > windowsBefore, 5000);
    desktop.Screenshot(QStringLiteral("connection-lost"));
    QTRY_VERIFY_WITH_TIMEOUT(WindowsOf(desktop, app->processId()).size() == windowsBefore, 20000);
    // The next tick, still lost, tells nobody again.
    QElapsedTimer watch;
    watch.start();
    bool balloonAgain = false;
    while (Requests(desktop, QStringLiteral("probe")).size() < 2 && watch.elapsed() < 40000) {
        QTest::qWait(200);
    }
    QVERIFY(Requests(desktop, QStringLiteral("probe")).size() >= 2);
    for (int i = 0; i < 15; ++i) {
        balloonAgain |= WindowsOf(desktop, app->processId()).size() > windowsBefore;
        QTest::qWait(200);
    }
    QVERIFY(!balloonAgain);
    QCOMPARE(Requests(desktop, QStringLiteral("login")).size(), 1);

    // The connection returns: a re-login with the stored fields, the index page again.
    Configure(desktop, QJsonObject{{"probe", QJsonObject{{"drop", false}}}});
    QTRY_VERIFY_WITH_TIMEOUT(Requests(desktop, QStringLiteral("login")).size() == 2, 40000);
    QTRY_VERIFY_WITH_TIMEOUT(Requests(desktop, QStringLiteral("index")).size() >= 2, 20000);
    QTest::qWait(1500);
    desktop.Screenshot(QStringLiteral("connection-found"));

    desktop.Key(main, QStringLiteral("alt+F4")); // no window manager: nothing happens
    QCOMPARE(app->state(), QProcess::Running);
    QCOMPARE(Terminate(app), 0);
    QVERIFY(QFile::exists(ConfigFile(desktop)));
}

void TestE2eSession::secondStartRaisesTheFirst() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QProcess* first = nullptr;
    const qulonglong main = StartAndLogIn(desktop, first);
    QVERIFY(main);
    QVERIFY(CloseToTray(desktop, main));

    QCOMPARE(SecondStart(desktop), 0);
    QVERIFY(desktop.WaitWindow(MainWindowName, 10000));
    // The second process made no window and sent no request.
    QCOMPARE(Requests(desktop, QStringLiteral("login")).size(), 1);
    QCOMPARE(first->state(), QProcess::Running);

    QCOMPARE(Terminate(first), 0);
}

void TestE2eSession::reLoginCommand() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QProcess* app = nullptr;
    const qulonglong main = StartAndLogIn(desktop, app);
    QVERIFY(main);
    QTRY_VERIFY_WITH_TIMEOUT(Requests(desktop, QStringLiteral("index")).size() == 1, 20000);
    QTest::qWait(1000);

    // 重新登录: the browser logs out, the dialog asks again.
    desktop.ClickAt(main, 830, 21);
    qulonglong dialog = desktop.WaitWindow(LoginDialogName);
    QVERIFY(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(Requests(desktop, QStringLiteral("logout")).size() == 1, 20000);
    LogIn(desktop, dialog, QStringLiteral("demo"), QStringLiteral("demo123"));
    QVERIFY(desktop.WaitNoWindow(LoginDialogName));
    QTRY_VERIFY_WITH_TIMEOUT(Requests(desktop, QStringLiteral("index")).size() == 2, 20000);

    // Five refusals close the dialog; the program and its window stay as they were.
    desktop.ClickAt(main, 830, 21);
    dialog = desktop.WaitWindow(LoginDialogName);
    QVERIFY(dialog);
    for (int attempt = 1; attempt <= 5; ++attempt) {
        LogIn(desktop, dialog, QStringLiteral("demo"), QStringLiteral("bad"));
        const qulonglong box = WaitErrorBox(desktop);
        QVERIFY(box);
        QVERIFY(DismissErrorBox(desktop, box));
    }
    QVERIFY(desktop.WaitNoWindow(LoginDialogName));
    QTest::qWait(1000);
    QCOMPARE(app->state(), QProcess::Running);
    QVERIFY(desktop.WindowVisible(MainWindowName));
    QCOMPARE(Requests(desktop, QStringLiteral("index")).size(), 2);
    QCOMPARE(Requests(desktop, QStringLiteral("login")).size(), 7);
    QCOMPARE(Terminate(app), 0);
}

QTEST_GUILESS_MAIN(TestE2eSession)
#include "tst_e2e_session.moc"
