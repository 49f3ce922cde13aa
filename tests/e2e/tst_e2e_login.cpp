// The program against the dev service: first run, the interactive login, the five-attempt
// rule, close to the tray and the tray menu's exit.
#include "tests/e2e/E2eSettings.h"
#include "tests/e2e/E2eSteps.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>

using namespace e2e;

class TestE2eLogin : public QObject {
    Q_OBJECT
private slots:
    void firstRunCreatesAutostartAndLogsIn();
    void fifthFailedAttemptEndsTheProgram();
    void closeHidesToTrayAndTrayMenuExits();
    void newWindowOutsideAndNoMenuInThePage();
    void normalStartSaysNothingOfTheEngine();
    void endsAtOnceDuringADrippingLogin_data();
    void endsAtOnceDuringADrippingLogin();
};

// A normal start on the software render path (Xvfb has no direct rendering): the web engine's
// context dump and its "no graphics backend" line stay off standard error.
void TestE2eLogin::normalStartSaysNothingOfTheEngine() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QProcessEnvironment env = desktop.AppEnvironment();
    env.insert(QStringLiteral("VOSTREL_STARTUP_TRACE"), QStringLiteral("1"));
    QProcess app;
    app.setProcessEnvironment(env);
    app.setWorkingDirectory(desktop.AppDir());
    app.start(desktop.AppPath());
    QVERIFY(app.waitForStarted(10000));
    const qulonglong dialog = desktop.WaitWindow(LoginDialogName, 60000);
    QVERIFY(dialog);
    // The browser starts behind the dialog, and with it the engine.
    QTRY_VERIFY_WITH_TIMEOUT(!Requests(desktop, QStringLiteral("image")).isEmpty(), 20000);
    QTest::qWait(5000);
    ClickExitButton(desktop, dialog);
    QVERIFY(app.waitForFinished(30000));
    QCOMPARE(app.exitCode(), 0);
    const QString error = QString::fromUtf8(app.readAllStandardError());
    QVERIFY2(error.contains(QLatin1String("render path: software")), qPrintable(error));
    QVERIFY2(error.contains(QLatin1String("browser")), qPrintable(error));
    QVERIFY2(!error.contains(QLatin1String("No suitable graphics backend found")),
             qPrintable(error));
    QVERIFY2(!error.contains(QLatin1String("GL Type:")), qPrintable(error));
}

void TestE2eLogin::firstRunCreatesAutostartAndLogsIn() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QVERIFY(!QFile::exists(ConfigFile(desktop)));

    QProcess* app = nullptr;
    const qulonglong dialog = StartToLoginDialog(desktop, app);
    QVERIFY2(dialog, "the login dialog did not appear");
    QCOMPARE(desktop.Geometry(dialog).size(), QSize(404, 208));
    // Before any login the main window stays hidden.
    QVERIFY(!desktop.WindowVisible(MainWindowName));

    // The first run made the autostart entry for exactly this executable.
    QFile entry(desktop.AutostartDir() + QStringLiteral("/vostrel.desktop"));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    QVERIFY2(text.contains(QStringLiteral("Exec=")) && text.contains(desktop.AppPath()),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Path=") + desktop.AppDir()));
    QTest::qWait(500);
    desktop.Screenshot(QStringLiteral("login-dialog"));

    // A slow answer: meanwhile the dialog shows it is working (busy cursor, greyed button).
    Configure(desktop, QJsonObject{{"login", QJsonObject{{"delayMs", 2500}}}});
    LogIn(desktop, dialog, QStringLiteral("demo"), QStringLiteral("demo123"));
    QTest::qWait(1000);
    desktop.Screenshot(QStringLiteral("login-waiting"));
    const qulonglong main = desktop.WaitWindow(MainWindowName);
    QVERIFY2(main, "the main window did not appear after the login");
    QVERIFY(desktop.WaitNoWindow(LoginDialogName));

    const QList<QJsonObject> logins = Requests(desktop, QStringLiteral("login"));
    QCOMPARE(logins.size(), 1);
    const QString target = logins.first().value(QStringLiteral("target")).toString();
    QVERIFY2(target.startsWith(
                 QStringLiteral("/ClientApi/login.ashx?username=demo&password=demo123&code=")),
             qPrintable(target));
    QCOMPARE(logins.first().value(QStringLiteral("userAgent")).toString(),
             QStringLiteral(
                 "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727)"));
    // The browser opened the index page for the new session.
    QTRY_VERIFY_WITH_TIMEOUT(!Requests(desktop, QStringLiteral("index")).isEmpty(), 20000);
    QTest::qWait(2000);
    // The page is on the screen: the heading's dark text in the browser's top left, drawn here
    // through Qt's software path (Xvfb offers only software OpenGL).
    const QImage shot(desktop.Screenshot(QStringLiteral("main-window")));
    const QRect window = desktop.Geometry(main);
    int dark = 0;
    for (int y = window.y() + 50; y < window.y() + 110; ++y)
        for (int x = window.x() + 5; x < window.x() + 200; ++x)
            dark += qGray(shot.pixel(x, y)) < 80 ? 1 : 0;
    QVERIFY2(dark > 100, qPrintable(QStringLiteral("%1 dark pixels").arg(dark)));

    // Only the tray menu's exit (or the exit button) ends the program.
    ChooseTrayExit(desktop);
    QCOMPARE(ExitCode(app), 0);
    QVERIFY(QFile::exists(ConfigFile(desktop)));
    QVERIFY(QFile::exists(desktop.AppDir() + QStringLiteral("/vostrel.dat")));
}

void TestE2eLogin::fifthFailedAttemptEndsTheProgram() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QProcess* app = nullptr;
    const qulonglong dialog = StartToLoginDialog(desktop, app);
    QVERIFY(dialog);
    for (int attempt = 1; attempt <= 5; ++attempt) {
        LogIn(desktop, dialog, QStringLiteral("demo"), QStringLiteral("wrong%1").arg(attempt));
        const qulonglong box = WaitErrorBox(desktop);
        QVERIFY2(box, qPrintable(QStringLiteral("no error box after attempt %1").arg(attempt)));
        if (attempt == 5)
            desktop.Screenshot(QStringLiteral("five-attempts"));
        QVERIFY(DismissErrorBox(desktop, box));
        if (attempt < 5)
            QVERIFY(desktop.WindowVisible(LoginDialogName));
    }
    // The dialog closed with Cancel: the process ends without a main window.
    QCOMPARE(ExitCode(app), 0);
    QCOMPARE(Requests(desktop, QStringLiteral("login")).size(), 5);
    QVERIFY(Requests(desktop, QStringLiteral("index")).isEmpty());
    // The settings are written at every end.
    QVERIFY(QFile::exists(ConfigFile(desktop)));
}

void TestE2eLogin::closeHidesToTrayAndTrayMenuExits() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QProcess* app = nullptr;
    const qulonglong main = StartAndLogIn(desktop, app);
    QVERIFY(main);

    // The window manager's close hides the window; the program and its tray icon stay.
    QVERIFY(CloseToTray(desktop, main));
    QTest::qWait(1000);
    QCOMPARE(app->state(), QProcess::Running);
    QVERIFY(!desktop.TrayIconPoint().isNull());

    // The tray menu's first item shows it again.
    ChooseTrayShow(desktop);
    QVERIFY(desktop.WaitWindow(MainWindowName, 10000));

    // Hidden again, then the menu's exit ends the program.
    QVERIFY(CloseToTray(desktop, main));
    ChooseTrayExit(desktop);
    QCOMPARE(ExitCode(app), 0);
}

void TestE2eLogin::newWindowOutsideAndNoMenuInThePage() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QProcess* app = nullptr;
    const qulonglong main = StartAndLogIn(desktop, app);
    QVERIFY(main);
    QTRY_VERIFY_WITH_TIMEOUT(!Requests(desktop, QStringLiteral("index")).isEmpty(), 20000);
    QTest::qWait(3000); // the page is drawn
    QTest::qWait(8000); // and the login balloon gone
    const QRect frame = desktop.Geometry(main);
    const int before = WindowsOf(desktop, app->processId()).size();

    // The right button inside the page opens no menu.
    desktop.ClickAt(main, frame.width() / 2, frame.height() / 2, 3);
    QTest::qWait(1500);
    QCOMPARE(WindowsOf(desktop, app->processId()).size(), before);

    // The index page's link that targets a new window ("在新窗口打开主页", the last line of the
    // page) opens a window of its own, outside the main window.
    desktop.ClickAt(main, 70, 417);
    QVERIFY2(desktop.WaitWindow(QStringLiteral("^Vostrel网$"), 15000),
             "no separate window for the new page");
    QVERIFY(desktop.WindowVisible(MainWindowName));
    desktop.Screenshot(QStringLiteral("new-window"));
    QCOMPARE(Terminate(app), 0);
}

// A login answer that drips in, every byte within the read time-out: a termination signal and
// the dialog's 退出 end the program within 2 s all the same, and the settings are written.
void TestE2eLogin::endsAtOnceDuringADrippingLogin_data() {
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("exitButton");
    QTest::newRow("termination signal, login dialog") << false << false;
    QTest::newRow("退出, login dialog") << false << true;
    QTest::newRow("termination signal, automatic login") << true << false;
}

void TestE2eLogin::endsAtOnceDuringADrippingLogin() {
    QFETCH(bool, automatic);
    QFETCH(bool, exitButton);
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    Configure(desktop, QJsonObject{{"login", QJsonObject{{"dripMs", 3000}}}});
    QProcess* app = nullptr;
    qulonglong dialog = 0;
    if (automatic) {
        QVERIFY(WriteSettings(
            ConfigFile(desktop),
            {{QStringLiteral("\\login\\chkautologin.Checked"), true},
             {QStringLiteral("\\login\\editusername.Text"), QStringLiteral("demo")},
             {QStringLiteral("\\login\\editpassword.Text"), QStringLiteral("demo123")}}));
        app = desktop.StartApp();
    } else {
        dialog = StartToLoginDialog(desktop, app);
        QVERIFY(dialog);
        LogIn(desktop, dialog, QStringLiteral("demo"), QStringLiteral("demo123"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(Requests(desktop, QStringLiteral("login")).size() == 1, 20000);
    // The head is in, the body trickles.
    QTest::qWait(2000);
    QCOMPARE(app->state(), QProcess::Running);
    const QDateTime written = QFileInfo(ConfigFile(desktop)).lastModified();
    QElapsedTimer clock;
    clock.start();
    if (exitButton)
        ClickExitButton(desktop, dialog);
    else
        app->terminate();
    QCOMPARE(TE2eDesktop::WaitExit(app, 2000 - int(clock.elapsed())), 0);
    qInfo("ended %lld ms after the request to end", clock.elapsed());
    QVERIFY(QFile::exists(ConfigFile(desktop)));
    QVERIFY(QFileInfo(ConfigFile(desktop)).lastModified() != written);
    QCOMPARE(Requests(desktop, QStringLiteral("login")).size(), 1);
}

QTEST_GUILESS_MAIN(TestE2eLogin)
#include "tst_e2e_login.moc"
