// The program's settings against the dev service: the fields in config.ini after an exit, the
// automatic login with the hidden start, and the exit button that saves nothing.
#include "tests/e2e/E2eSettings.h"
#include "tests/e2e/E2eSteps.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QTest>

using namespace e2e;

namespace {

const QString kUser = QStringLiteral("\\login\\editusername.Text");
const QString kPassword = QStringLiteral("\\login\\editpassword.Text");
const QString kAutoLogin = QStringLiteral("\\login\\chkautologin.Checked");
const QString kSavePassword = QStringLiteral("\\login\\chksavepassword.Checked");
const QString kAutoStart = QStringLiteral("\\SysSet\\chkautostart.Checked");

QMap<QString, QVariant> ReadLogin(TE2eDesktop& desktop) {
    return ReadSettings(ConfigFile(desktop), {kUser, kPassword},
                        {kAutoLogin, kSavePassword, kAutoStart});
}

// The settings a start finds: a new config.ini with these values.
bool WriteLogin(TE2eDesktop& desktop, const QMap<QString, QVariant>& values) {
    return WriteSettings(ConfigFile(desktop), values);
}

// A credential store that takes every call and never answers, as one that waits for the
// learner's answer to a question of its own.
class TSilentCredentialStore : public QDBusVirtualObject {
public:
    explicit TSilentCredentialStore(const QString& busAddress)
        : FBus(QDBusConnection::connectToBus(busAddress, QStringLiteral("silent-secrets"))) {}
    ~TSilentCredentialStore() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("silent-secrets"));
    }
    bool Start() {
        return FBus.isConnected() &&
               FBus.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath) &&
               FBus.registerService(QStringLiteral("org.freedesktop.secrets"));
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override {
        ++Calls;
        return true; // taken, never answered
    }
    int Calls = 0;

private:
    QDBusConnection FBus;
};

} // namespace

class TestE2eSettings : public QObject {
    Q_OBJECT
private slots:
    void fieldsAreWrittenAtExit();
    void endNeverWaitsOnTheCredentialStore();
    void handOverNeverBlocksTheWindow();
    void automaticLoginStartsHidden();
    void failedAutomaticLoginShowsTheDialog();
    void emptyStoredPasswordSendsNothing();
    void exitButtonKeepsTheStoredFields();
};

void TestE2eSettings::fieldsAreWrittenAtExit() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QProcess* app = nullptr;
    QVERIFY(StartAndLogIn(desktop, app));
    QCOMPARE(Terminate(app), 0); // the orderly end writes the settings too

    const auto values = ReadLogin(desktop);
    QCOMPARE(values.value(kUser).toString(), QStringLiteral("demo"));
    QCOMPARE(values.value(kAutoLogin).toBool(), true);
    QCOMPARE(values.value(kSavePassword).toBool(), true);
    // No credential store answers on the test's private bus, so the file keeps the password.
    QCOMPARE(values.value(kPassword).toString(), QStringLiteral("demo123"));
    QVERIFY(!values.contains(kAutoStart));
}

// The password goes to the credential store after the login; the end of the program writes
// config.ini at once, even when the credential store would keep it waiting.
void TestE2eSettings::endNeverWaitsOnTheCredentialStore() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    TSilentCredentialStore secrets(
        desktop.AppEnvironment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")));
    QVERIFY(secrets.Start());
    QProcess* app = nullptr;
    // The hand-over after the login is asked of the silent store, which gives it up after 20 s.
    QVERIFY(StartAndLogIn(desktop, app));
    QTRY_VERIFY_WITH_TIMEOUT(secrets.Calls > 0, 10000);
    QTest::qWait(22000);
    const int callsAtLogin = secrets.Calls;

    QElapsedTimer ending;
    ending.start();
    QCOMPARE(Terminate(app), 0);
    QVERIFY2(ending.elapsed() < 8000, qPrintable(QString::number(ending.elapsed())));
    QCOMPARE(secrets.Calls, callsAtLogin); // the end asked nothing
    // What the file holds is as before: no credential store took the password.
    const auto values = ReadLogin(desktop);
    QCOMPARE(values.value(kUser).toString(), QStringLiteral("demo"));
    QCOMPARE(values.value(kPassword).toString(), QStringLiteral("demo123"));
}

// While the credential store has not answered the hand-over after the login (one that asks the
// learner to unlock it first), the main window paints and takes clicks, and the welcome notice
// comes as always.
void TestE2eSettings::handOverNeverBlocksTheWindow() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    desktop.Control(QStringLiteral("/_dev/bin/notices"),
                    QByteArray(R"({"EventID":"HANDOVER-1","EventTitle":"Welcome",)"
                               R"("EventContent":"welcome","EventUrl":""})"));
    TSilentCredentialStore secrets(
        desktop.AppEnvironment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")));
    QVERIFY(secrets.Start());
    QProcess* app = nullptr;
    const qulonglong main = StartAndLogIn(desktop, app);
    QVERIFY(main);
    QTRY_VERIFY_WITH_TIMEOUT(secrets.Calls > 0, 10000);
    QElapsedTimer asked;
    asked.start();

    QVERIFY(desktop.WaitWindow(QStringLiteral("^Vostrel信息提示$"), 15000));
    QTRY_VERIFY_WITH_TIMEOUT(!Requests(desktop, QStringLiteral("index")).isEmpty(), 10000);
    QTest::qWait(1500);
    const QImage before(desktop.Screenshot(QStringLiteral("handover-before-click"), main));
    // 我的课程 on the toolbar: the browser asks for the page and shows it.
    desktop.ClickAt(main, 126, 21);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const QJsonObject& page : Requests(desktop, QStringLiteral("page")))
                if (page.value(QStringLiteral("target"))
                        .toString()
                        .startsWith(QLatin1String("/member/study_course.aspx")))
                    return true;
            return false;
        }(),
        10000);
    QTest::qWait(1500);
    const QImage after(desktop.Screenshot(QStringLiteral("handover-after-click"), main));
    QVERIFY(!before.isNull() && !after.isNull());
    QVERIFY(before != after);
    // All of it while the store still had not answered (it gives up after 20 s).
    QVERIFY2(asked.elapsed() < 19000, qPrintable(QString::number(asked.elapsed())));
    QCOMPARE(Terminate(app), 0);
}

void TestE2eSettings::automaticLoginStartsHidden() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QVERIFY(WriteLogin(desktop, {{kAutoLogin, true},
                                 {kAutoStart, true},
                                 {kUser, QStringLiteral("demo")},
                                 {kPassword, QStringLiteral("demo123")}}));
    QProcess* app = desktop.StartApp();
    QTRY_VERIFY_WITH_TIMEOUT(Requests(desktop, QStringLiteral("login")).size() == 1, 20000);
    // Logged in with only the tray icon: no dialog, no main window.
    QTRY_VERIFY_WITH_TIMEOUT(!desktop.TrayIconPoint().isNull(), 10000);
    QTest::qWait(3000);
    QVERIFY(!desktop.WindowVisible(LoginDialogName));
    QVERIFY(!desktop.WindowVisible(MainWindowName));
    QCOMPARE(app->state(), QProcess::Running);
    // The stored start-with-desktop setting renewed the autostart entry.
    QVERIFY(QFile::exists(desktop.AutostartDir() + QStringLiteral("/vostrel.desktop")));
    desktop.Screenshot(QStringLiteral("hidden-start"));

    // A second start shows the running one.
    QCOMPARE(SecondStart(desktop), 0);
    QVERIFY(desktop.WaitWindow(MainWindowName, 10000));
    QCOMPARE(Requests(desktop, QStringLiteral("login")).size(), 1);
    QCOMPARE(Terminate(app), 0);
}

void TestE2eSettings::failedAutomaticLoginShowsTheDialog() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QVERIFY(WriteLogin(desktop, {{kAutoLogin, true},
                                 {kAutoStart, true},
                                 {kUser, QStringLiteral("demo")},
                                 {kPassword, QStringLiteral("stale")}}));
    QProcess* app = nullptr;
    // Silently to the dialog, filled from the settings.
    const qulonglong dialog = StartToLoginDialog(desktop, app);
    QVERIFY(dialog);
    QVERIFY(!desktop.WindowVisible(ErrorBoxName));
    QCOMPARE(Requests(desktop, QStringLiteral("login")).size(), 1);
    // After a login through the dialog the window shows, hidden start or not.
    QVERIFY(LogInToMainWindow(desktop, dialog));
    QCOMPARE(Terminate(app), 0);
}

void TestE2eSettings::emptyStoredPasswordSendsNothing() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QVERIFY(WriteLogin(
        desktop, {{kAutoLogin, true}, {kUser, QStringLiteral("demo")}, {kPassword, QString()}}));
    QProcess* app = nullptr;
    QVERIFY(StartToLoginDialog(desktop, app));
    QVERIFY(Requests(desktop, QStringLiteral("login")).isEmpty());
    QCOMPARE(Terminate(app), 0);
}

void TestE2eSettings::exitButtonKeepsTheStoredFields() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QVERIFY(WriteLogin(desktop, {{kAutoLogin, false},
                                 {kSavePassword, false},
                                 {kUser, QStringLiteral("olduser")},
                                 {kPassword, QStringLiteral("oldpass")}}));
    QProcess* app = nullptr;
    const qulonglong dialog = StartToLoginDialog(desktop, app);
    QVERIFY(dialog);
    ClickUserNameBox(desktop, dialog);
    ReplaceText(desktop, dialog, QStringLiteral("someoneelse"));
    ClickExitButton(desktop, dialog);
    QCOMPARE(ExitCode(app), 0);
    const auto values = ReadLogin(desktop);
    QCOMPARE(values.value(kUser).toString(), QStringLiteral("olduser"));
    QCOMPARE(values.value(kPassword).toString(), QStringLiteral("oldpass"));
    QCOMPARE(values.value(kAutoLogin).toBool(), false);
    QCOMPARE(values.value(kSavePassword).toBool(), false);
}

QTEST_GUILESS_MAIN(TestE2eSettings)
#include "tst_e2e_settings.moc"
