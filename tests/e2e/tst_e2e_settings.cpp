// The program's settings against the dev service: the fields in config.ini after an exit, the
// automatic login with the hidden start, and the exit button that saves nothing.
#include "tests/e2e/E2eSettings.h"
#include "tests/e2e/E2eSteps.h"

#include <QFile>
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

} // namespace

class TestE2eSettings : public QObject {
    Q_OBJECT
private slots:
    void fieldsAreWrittenAtExit();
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
