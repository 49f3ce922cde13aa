// The settings and About dialogs from the toolbar, against the dev service: the settings dialog
// removes and restores the autostart entry and switches the automatic login, and the next start
// behaves accordingly; the About dialog's link goes to the desktop's handler.
#include "tests/e2e/E2eSettings.h"
#include "tests/e2e/E2eSteps.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QTest>

using namespace e2e;

namespace {

const QString kSysSetName = QStringLiteral("^系统设置$");
const QString kAboutName = QStringLiteral("^关于Vostrel$");
const QString kAutoStart = QStringLiteral("\\SysSet\\chkautostart.Checked");
const QString kSysAutoLogin = QStringLiteral("\\SysSet\\chkautologin.Checked");
const QString kAutoLogin = QStringLiteral("\\login\\chkautologin.Checked");
const QString kSavePassword = QStringLiteral("\\login\\chksavepassword.Checked");

// Places on the toolbar and in the dialogs (client coordinates).
const QPoint kSettingsButton(648, 21);
const QPoint kAboutButton(722, 21);
const QPoint kAutoStartBox(40 + 8, 20 + 11);
const QPoint kAutoLoginBox(40 + 8, 56 + 11);
const QPoint kSysSetOk(182 + 37, 111 + 12);
const QPoint kAboutLink(140 + 40, 105 + 8);
const QPoint kAboutOk(168 + 37, 139 + 12);

QMap<QString, QVariant> ReadBoxes(TE2eDesktop& desktop) {
    return ReadSettings(ConfigFile(desktop), {},
                        {kAutoStart, kSysAutoLogin, kAutoLogin, kSavePassword});
}

QString Entry(TE2eDesktop& desktop) {
    return desktop.AutostartDir() + QStringLiteral("/vostrel.desktop");
}

void Click(TE2eDesktop& desktop, qulonglong window, QPoint at) {
    desktop.ClickAt(window, at.x(), at.y());
    QTest::qWait(300);
}

// Opens a dialog from the toolbar; the dialog, 0 if none came.
qulonglong OpenFromToolbar(TE2eDesktop& desktop, qulonglong main, QPoint button,
                           const QString& name) {
    Click(desktop, main, button);
    const qulonglong dialog = desktop.WaitWindow(name);
    if (dialog)
        QTest::qWait(700);
    return dialog;
}

qulonglong OpenSettings(TE2eDesktop& desktop, qulonglong main) {
    return OpenFromToolbar(desktop, main, kSettingsButton, kSysSetName);
}

} // namespace

class TestE2eDialogs : public QObject {
    Q_OBJECT
private slots:
    void settingsSwitchAutostartAndAutomaticLogin();
    void aboutShowsTheVersionAndOpensTheSite();
};

void TestE2eDialogs::settingsSwitchAutostartAndAutomaticLogin() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    // First run: the entry is made; the login dialog's automatic login is on by design.
    QProcess* app = nullptr;
    qulonglong main = StartAndLogIn(desktop, app);
    QVERIFY(main);
    QVERIFY(QFile::exists(Entry(desktop)));
    const QByteArray entry = ReadAll(Entry(desktop));

    // Escape and the window manager's close end the dialog as a Cancel: the autostart box
    // switched off and then Escape leaves the entry.
    qulonglong dialog = OpenSettings(desktop, main);
    QVERIFY(dialog);
    Click(desktop, dialog, kAutoStartBox);
    desktop.Key(dialog, QStringLiteral("Escape"));
    QVERIFY(desktop.WaitNoWindow(kSysSetName));
    QCOMPARE(ReadAll(Entry(desktop)), entry);
    dialog = OpenSettings(desktop, main);
    QVERIFY(dialog);
    Click(desktop, dialog, kAutoLoginBox);
    desktop.WmClose(dialog);
    QVERIFY(desktop.WaitNoWindow(kSysSetName));
    QCOMPARE(ReadAll(Entry(desktop)), entry);
    QVERIFY(desktop.WindowVisible(MainWindowName));

    // Both boxes show checked (the entry exists, the login's box is on): switch both off.
    dialog = OpenSettings(desktop, main);
    QVERIFY(dialog);
    desktop.Screenshot(QStringLiteral("settings-dialog-both-on"), dialog);
    Click(desktop, dialog, kAutoStartBox);
    Click(desktop, dialog, kAutoLoginBox);
    desktop.Screenshot(QStringLiteral("settings-dialog-both-off"), dialog);
    Click(desktop, dialog, kSysSetOk);
    QVERIFY(desktop.WaitNoWindow(kSysSetName));
    QVERIFY(!QFile::exists(Entry(desktop)));
    QCOMPARE(Terminate(app), 0);
    auto boxes = ReadBoxes(desktop);
    QCOMPARE(boxes.value(kAutoStart), QVariant(false));
    QCOMPARE(boxes.value(kSysAutoLogin), QVariant(false));
    QCOMPARE(boxes.value(kAutoLogin), QVariant(false));
    QCOMPARE(boxes.value(kSavePassword), QVariant(false));

    // The next start logs in through the dialog and leaves the entry away.
    const int loginsBefore = Requests(desktop, QStringLiteral("login")).size();
    const qulonglong login = StartToLoginDialog(desktop, app);
    QVERIFY(login);
    QCOMPARE(Requests(desktop, QStringLiteral("login")).size(), loginsBefore);
    QVERIFY(!QFile::exists(Entry(desktop)));
    QTest::qWait(700);
    desktop.Screenshot(QStringLiteral("login-after-settings-off"), login);
    main = LogInToMainWindow(desktop, login);
    QVERIFY(main);

    // Both boxes show unchecked now: switch both on again.
    dialog = OpenSettings(desktop, main);
    QVERIFY(dialog);
    Click(desktop, dialog, kAutoStartBox);
    Click(desktop, dialog, kAutoLoginBox);
    Click(desktop, dialog, kSysSetOk);
    QVERIFY(desktop.WaitNoWindow(kSysSetName));
    QVERIFY(QFile::exists(Entry(desktop)));
    QCOMPARE(Terminate(app), 0);
    boxes = ReadBoxes(desktop);
    QCOMPARE(boxes.value(kAutoStart), QVariant(true));
    QCOMPARE(boxes.value(kSysAutoLogin), QVariant(true));
    QCOMPARE(boxes.value(kAutoLogin), QVariant(true));
    QCOMPARE(boxes.value(kSavePassword), QVariant(true));

    // The next start logs in by itself and, starting with the desktop, lives in the tray only.
    const int logins = Requests(desktop, QStringLiteral("login")).size();
    app = desktop.StartApp();
    QTRY_VERIFY_WITH_TIMEOUT(Requests(desktop, QStringLiteral("login")).size() == logins + 1,
                             20000);
    QTRY_VERIFY_WITH_TIMEOUT(!Requests(desktop, QStringLiteral("index")).isEmpty(), 20000);
    QTest::qWait(2000);
    QVERIFY(!desktop.WindowVisible(MainWindowName));
    QVERIFY(!desktop.WindowVisible(LoginDialogName));
    QCOMPARE(app->state(), QProcess::Running);
    QCOMPARE(Terminate(app), 0);
}

void TestE2eDialogs::aboutShowsTheVersionAndOpensTheSite() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QProcess* app = nullptr;
    const qulonglong main = StartAndLogIn(desktop, app);
    QVERIFY(main);
    qulonglong about = OpenFromToolbar(desktop, main, kAboutButton, kAboutName);
    QVERIFY(about);
    desktop.Screenshot(QStringLiteral("about-dialog"), about);
    // Its link goes to the desktop, its OK ends it.
    Click(desktop, about, kAboutLink);
    QTRY_COMPARE_WITH_TIMEOUT(desktop.OpenedUrls(),
                              QStringList{desktop.ServiceUrl(QStringLiteral("/"))}, 5000);
    QVERIFY(desktop.WindowVisible(kAboutName));
    Click(desktop, about, kAboutOk);
    QVERIFY(desktop.WaitNoWindow(kAboutName));
    QVERIFY(desktop.WindowVisible(MainWindowName));
    // The window manager's close and Escape end it too.
    about = OpenFromToolbar(desktop, main, kAboutButton, kAboutName);
    QVERIFY(about);
    desktop.WmClose(about);
    QVERIFY(desktop.WaitNoWindow(kAboutName));
    about = OpenFromToolbar(desktop, main, kAboutButton, kAboutName);
    QVERIFY(about);
    desktop.Key(about, QStringLiteral("Escape"));
    QVERIFY(desktop.WaitNoWindow(kAboutName));
    QVERIFY(desktop.WindowVisible(MainWindowName));
    QCOMPARE(desktop.OpenedUrls().size(), 1);
    QCOMPARE(Terminate(app), 0);
}

QTEST_GUILESS_MAIN(TestE2eDialogs)
#include "tst_e2e_dialogs.moc"
