// The settings and About dialogs against a real settings store on a file and a real autostart
// folder (XDG_CONFIG_HOME points at a scratch folder for the whole run).
#include "account/LoginHost.h"
#include "account/LoginSettings.h"
#include "account/Unitlogin.h"
#include "app/SysSetSettings.h"
#include "app/UnitAbout.h"
#include "app/UnitSysSet.h"
#include "platform/desktop/AutostartEntry.h"
#include "platform/desktop/ShellUtils.h"
#include "platform/qt/LinkLabel.h"
#include "settings/qt/rsPropSaver.h"
#include "tests/support/ProgramStore.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UrlRecorder.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The paths come from the setting rows themselves, so the tests below follow the program's own
// keys; storedRowsKeepTheFileKeys is what pins their spelling, as in \SysSet\chkautostart.Checked.
const std::string kSysAutoStart = kSysSetAutoStart.Path();
const std::string kSysAutoLogin = kSysSetAutoLogin.Path();
// These two belong to the login dialog's section. The settings dialog opens its automatic login
// box from kAutoLogin and on OK writes both, while kSysAutoLogin is only the saver's copy of the
// box.
const std::string kAutoLogin = kLoginAutoLogin.Path();
const std::string kSavePassword = kLoginSavePassword.Path();

// Where the program's own startup entry lies. The file name derives from the running executable,
// here the test program, and the folder lies under the scratch folder set in main.
QString EntryPath() {
    return GetSpecialFolderPath(sfStartup) + QLatin1Char('/') +
           StartupEntryFileName(GetAppExeName());
}

// The values a key holds as text, "" when absent.
QString Stored(TrsStorage& store, const std::string& path) {
    // An absent key and a stored empty text look alike here, so data rows can use "" for "not
    // stored" and compare it unchanged after a dialog has opened.
    return QString::fromStdString(store.ReadString(path, ""));
}

} // namespace

// Each test builds its own store on the one config file in FDir and talks to the dialogs through
// their public widgets. FDir lives as long as the test object, so a clean start between tests
// comes from init() and not from a new folder.
class TestDialogs : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    // The same path on every call, so a second store made within one test reads what the first one
    // saved.
    QString File() const { return FDir.filePath(QStringLiteral("config.ini")); }

private slots:
    // Qt Test runs this before each test function and again before each data row, so no row sees
    // the entry or file of the one before it.
    void init();
    void storedRowsKeepTheFileKeys_data();
    void storedRowsKeepTheFileKeys();
    void sysSetLayoutAndTexts();
    void sysSetOpensInItsOrder_data();
    void sysSetOpensInItsOrder();
    void sysSetOkAppliesAndSaves_data();
    void sysSetOkAppliesAndSaves();
    void sysSetOkKeepsAForeignEntry_data();
    void sysSetOkKeepsAForeignEntry();
    void sysSetEscapeCancels_data();
    void sysSetEscapeCancels();
    void sysSetValuesReachTheFile();
    void aboutLayoutAndTexts();
    void aboutLinkOpensTheSite();
    void aboutEscapeCancels();
};

void TestDialogs::init() {
    // This removes the folder itself and not just its contents, so a test that writes an entry by
    // hand has to make the folder first. It must only ever run with XDG_CONFIG_HOME redirected, or
    // it would clear the user's real autostart folder.
    QDir(GetSpecialFolderPath(sfStartup)).removeRecursively();
    // The result is ignored because a file that was never saved is no error here.
    QFile::remove(File());
}

void TestDialogs::storedRowsKeepTheFileKeys_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("expectedPath");
    QTest::addColumn<QString>("expectedEntry");
    // Generic over the setting, so one helper serves any row type that has Path() and Entry(). The
    // expected texts are literals on purpose: a renamed key must fail here, since values stored
    // under the old name would no longer be found.
    auto row = [](const char* name, const auto& setting, const char* path, const char* entry) {
        QTest::newRow(name) << QString::fromStdString(setting.Path())
                            << QString::fromStdString(setting.Entry()) << QString::fromLatin1(path)
                            << QString::fromLatin1(entry);
    };
    // The backslashes are doubled only for C++. The path is \SysSet\chkautostart.Checked, and the
    // entry is the part after its last backslash.
    row("autostart copy", kSysSetAutoStart, "\\SysSet\\chkautostart.Checked",
        "chkautostart.Checked");
    row("automatic login copy", kSysSetAutoLogin, "\\SysSet\\chkautologin.Checked",
        "chkautologin.Checked");
    row("automatic login", kLoginAutoLogin, "\\login\\chkautologin.Checked",
        "chkautologin.Checked");
    row("save password", kLoginSavePassword, "\\login\\chksavepassword.Checked",
        "chksavepassword.Checked");
    row("password", kLoginPassword, "\\login\\editpassword.Text", "editpassword.Text");
    row("user name", kLoginUserName, "\\login\\editusername.Text", "editusername.Text");
}

// The rows spell the keys config.ini has always held.
void TestDialogs::storedRowsKeepTheFileKeys() {
    QFETCH(QString, path);
    QFETCH(QString, entry);
    QFETCH(QString, expectedPath);
    QFETCH(QString, expectedEntry);
    QCOMPARE(path, expectedPath);
    QCOMPARE(entry, expectedEntry);
}

void TestDialogs::sysSetLayoutAndTexts() {
    // init() has removed the file, so the dialog is built on an empty store. It is never shown:
    // everything checked here must hold once the constructor returns.
    TProgramStore p(File());
    TFrmSysSet dialog(&p.Store);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("系统设置"));
    QCOMPARE(dialog.size(), QSize(424, 146));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    // A font size in pixels does not follow the screen's DPI, which the fixed pixel rectangles
    // below depend on.
    QCOMPARE(dialog.font().pixelSize(), 12);
    QCOMPARE(dialog.btok->text(), QStringLiteral("确定"));
    QCOMPARE(dialog.btok->geometry(), QRect(182, 111, 75, 25));
    QCOMPARE(dialog.chkautostart->text(), QStringLiteral("开机自动启动"));
    QCOMPARE(dialog.chkautostart->geometry(), QRect(40, 20, 241, 22));
    QCOMPARE(dialog.chkautologin->text(), QStringLiteral("自动登录"));
    QCOMPARE(dialog.chkautologin->geometry(), QRect(40, 56, 145, 22));
    // The Tab order runs from OK to the autostart box and on to the automatic login box.
    QCOMPARE(dialog.btok->nextInFocusChain(), dialog.chkautostart);
    QCOMPARE(dialog.chkautostart->nextInFocusChain(), dialog.chkautologin);
    QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowMinMaxButtonsHint));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowSystemMenuHint));
    QCOMPARE(dialog.Form()->Position(), poScreenCenter);
    QCOMPARE(dialog.rsPropSaver1->RootSection(), std::string("SysSet"));
    // Section and property names together form the stored keys: "SysSet" and
    // "chkautostart.Checked" give kSysAutoStart. The outer parentheses keep the macro from
    // splitting its arguments at the comma inside the braces.
    QCOMPARE(dialog.rsPropSaver1->Properties(),
             (std::vector<std::string>{"chkautostart.Checked", "chkautologin.Checked"}));
    QVERIFY(dialog.rsPropSaver1->Options() == TrsPropSaverOptions({poStoreDefValues}));
    QVERIFY(dialog.rsPropSaver1->FormPlacementOptions().Empty());
    // Loading on creation lets the tests read the boxes straight after the constructor; saving on
    // close puts the copies into the store once the dialog is closed.
    QCOMPARE(dialog.rsPropSaver1->WhenLoad(), wlOnCreate);
    QCOMPARE(dialog.rsPropSaver1->WhenSave(), wsOnClose);
}

void TestDialogs::sysSetOpensInItsOrder_data() {
    // The rows fix two rules. The autostart box follows the entry on disk and not the stored copy,
    // and the automatic login box follows the login dialog's key, with an absent key counting as
    // off.
    QTest::addColumn<QString>("sysAutoStart"); // stored values, "" for absent
    QTest::addColumn<QString>("sysAutoLogin");
    QTest::addColumn<QString>("autoLogin");
    QTest::addColumn<bool>("entry");
    QTest::addColumn<bool>("autoStartBox");
    QTest::addColumn<bool>("autoLoginBox");
    QTest::newRow("empty store, no entry") << ""
                                           << ""
                                           << "" << false << false << false;
    QTest::newRow("first run: the entry exists, nothing stored") << ""
                                                                 << ""
                                                                 << "" << true << true << false;
    QTest::newRow("entry deleted by hand") << "True"
                                           << "True"
                                           << "True" << false << false << true;
    QTest::newRow("stored false, entry there") << "False"
                                               << "False"
                                               << "" << true << true << false;
    // Copy "False" and login "True" give a ticked box; the next row swaps the two and gives an
    // unticked one, so neither result can come from the copy.
    QTest::newRow("the login's box wins over the stored copy") << "True"
                                                               << "False"
                                                               << "True" << true << true << true;
    QTest::newRow("and the other way round") << "True"
                                             << "True"
                                             << "False" << true << true << false;
}

void TestDialogs::sysSetOpensInItsOrder() {
    QFETCH(QString, sysAutoStart);
    QFETCH(QString, sysAutoLogin);
    QFETCH(QString, autoLogin);
    QFETCH(bool, entry);
    QFETCH(bool, autoStartBox);
    QFETCH(bool, autoLoginBox);
    TProgramStore p(File());
    // One table serves both for filling the store and for checking afterwards that it is
    // unchanged.
    const std::pair<std::string, QString> values[] = {
        {kSysAutoStart, sysAutoStart}, {kSysAutoLogin, sysAutoLogin}, {kAutoLogin, autoLogin}};
    // Empty values are skipped and not written as "", so those keys are really missing when the
    // dialog loads.
    for (const auto& [path, value] : values)
        if (!value.isEmpty())
            p.Store.WriteString(path, value.toStdString());
    // Made by the program's own function so that the entry starts this executable; an entry that
    // starts something else would leave the box unticked.
    if (entry)
        QVERIFY(CreateStartupShortcut(GetAppExePath(), GetAppDir(), GetAppExeName()));
    TFrmSysSet dialog(&p.Store);
    QCOMPARE(dialog.chkautostart->isChecked(), autoStartBox);
    QCOMPARE(dialog.chkautologin->isChecked(), autoLoginBox);
    // Opening writes nothing.
    for (const auto& [path, value] : values)
        QCOMPARE(Stored(p.Store, path), value);
}

void TestDialogs::sysSetOkAppliesAndSaves_data() {
    QTest::addColumn<bool>("entryBefore");
    QTest::addColumn<bool>("autoStart");
    QTest::addColumn<bool>("autoLogin");
    // The four rows pair every earlier state of the entry with every choice in the box: removed,
    // made, kept and still absent.
    QTest::newRow("both off, entry removed") << true << false << false;
    QTest::newRow("both on, entry made") << false << true << true;
    QTest::newRow("entry kept, login off") << true << true << false;
    QTest::newRow("no entry, login on") << false << false << true;
}

void TestDialogs::sysSetOkAppliesAndSaves() {
    QFETCH(bool, entryBefore);
    QFETCH(bool, autoStart);
    QFETCH(bool, autoLogin);
    TProgramStore p(File());
    // Both login keys start as the opposite of the wanted result. The automatic login box
    // therefore needs a click in every row, and a key that OK failed to write would show.
    p.Store.WriteBoolean(kAutoLogin, !autoLogin);
    p.Store.WriteBoolean(kSavePassword, !autoLogin);
    if (entryBefore)
        QVERIFY(CreateStartupShortcut(GetAppExePath(), GetAppDir(), GetAppExeName()));
    // Made with new and released through Form()->Free(), unlike the dialogs on the stack in other
    // tests, which do not call Free().
    auto* dialog = new TFrmSysSet(&p.Store);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // On the boxes' squares, as the learner clicks them.
    if (dialog->chkautostart->isChecked() != autoStart)
        QTest::mouseClick(dialog->chkautostart, Qt::LeftButton, {}, QPoint(8, 11));
    // A click without a position lands in the widget's centre, which in so wide a box can miss the
    // part that reacts. The box is 22 pixels high, so y = 11 is its middle, and x = 8 lies on the
    // square.
    if (dialog->chkautologin->isChecked() != autoLogin)
        QTest::mouseClick(dialog->chkautologin, Qt::LeftButton, {}, QPoint(8, 11));
    QCOMPARE(dialog->chkautostart->isChecked(), autoStart);
    QCOMPARE(dialog->chkautologin->isChecked(), autoLogin);
    QTest::mouseClick(dialog->btok, Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    // Visibility and result are read before Free(), after which the pointer must not be used.
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    dialog->Form()->Free();

    QCOMPARE(QFile::exists(EntryPath()), autoStart);
    // The path is compared in the form an Exec line holds it, since quoting or escaping can make
    // it differ from the plain path.
    if (autoStart)
        QVERIFY(ReadAll(EntryPath()).contains(DesktopExecValue(GetAppExePath()).toUtf8()));
    const QString on = autoLogin ? QStringLiteral("True") : QStringLiteral("False");
    // The default is the opposite of the expected value, so a missing key fails instead of passing
    // by chance.
    QCOMPARE(p.Store.ReadBoolean(kAutoLogin, !autoLogin), autoLogin);
    // OK sets password saving along with automatic login: with the box ticked, both keys go from
    // False to True, and with it unticked, both go from True to False.
    QCOMPARE(p.Store.ReadBoolean(kSavePassword, !autoLogin), autoLogin);
    // The saver's copies, as the texts "True" and "False".
    QCOMPARE(Stored(p.Store, kSysAutoStart),
             autoStart ? QStringLiteral("True") : QStringLiteral("False"));
    QCOMPARE(Stored(p.Store, kSysAutoLogin), on);
}

// An entry of that name that does not start this program: the box shows it unticked. One of
// another program stays as it is whatever is chosen; one whose program is gone is this program's.
void TestDialogs::sysSetOkKeepsAForeignEntry_data() {
    // The rows differ in whether the started program exists: /bin/true has to be present on the
    // machine and /gone/vostrel has to be absent.
    QTest::addColumn<QString>("started");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<QString>("after"); // "kept", "this program", "removed"
    QTest::newRow("another program, ticked") << "/bin/true" << true << "kept";
    QTest::newRow("another program, left") << "/bin/true" << false << "kept";
    QTest::newRow("program gone, ticked") << "/gone/vostrel" << true << "this program";
    QTest::newRow("program gone, left") << "/gone/vostrel" << false << "removed";
}

void TestDialogs::sysSetOkKeepsAForeignEntry() {
    QFETCH(QString, started);
    QFETCH(bool, tick);
    QFETCH(QString, after);
    // init() removed the folder, and opening a file for writing does not create the folders above
    // it.
    QDir().mkpath(GetSpecialFolderPath(sfStartup));
    QFile foreign(EntryPath());
    QVERIFY(foreign.open(QIODevice::WriteOnly));
    // Name=other marks the entry, so the check after OK can tell an entry that was adapted from
    // one that was written anew.
    foreign.write("[Desktop Entry]\nType=Application\nName=other\nExec=" + started.toUtf8() + "\n");
    // Closing flushes the text to disk before the test and the dialog read it.
    foreign.close();
    const QByteArray before = ReadAll(EntryPath());
    TProgramStore p(File());
    TFrmSysSet dialog(&p.Store);
    QVERIFY(!dialog.chkautostart->isChecked());
    dialog.chkautostart->setChecked(tick);
    // Calls the OK handler directly, so the dialog needs neither to be shown nor to receive a
    // click.
    dialog.btokClick();
    if (after == QLatin1String("kept")) {
        // Compared byte for byte: another program's entry must not even be rewritten with the same
        // meaning.
        QCOMPARE(ReadAll(EntryPath()), before);
    } else if (after == QLatin1String("removed")) {
        QVERIFY(!QFile::exists(EntryPath()));
    } else {
        // The entry of a vanished program is taken over: it now starts this program, while its
        // Name line stays.
        QCOMPARE(StartupShortcutTarget(GetAppExeName(), GetAppExePath()),
                 TStartupEntryTarget::etThisProgram);
        QVERIFY(ReadAll(EntryPath()).contains("\nName=other\n"));
    }
    // The stored copy records the box and not the outcome on disk. With another program's entry
    // and a ticked box it says "True" although that entry was left alone.
    QCOMPARE(Stored(p.Store, kSysAutoStart),
             tick ? QStringLiteral("True") : QStringLiteral("False"));
}

void TestDialogs::sysSetEscapeCancels_data() {
    // The row names tell which boxes are clicked; the first two columns set the state the dialog
    // opens from and must come back to.
    QTest::addColumn<bool>("entry");
    QTest::addColumn<bool>("autoLogin"); // the login's automatic login, stored before
    QTest::addColumn<bool>("clickAutoStart");
    QTest::addColumn<bool>("clickAutoLogin");
    QTest::newRow("autostart switched off") << true << true << true << false;
    QTest::newRow("automatic login switched on") << false << false << false << true;
    QTest::newRow("both switched") << true << false << true << true;
    QTest::newRow("nothing switched") << true << true << false << false;
    QTest::newRow("autostart switched on") << false << true << true << false;
}

void TestDialogs::sysSetEscapeCancels() {
    QFETCH(bool, entry);
    QFETCH(bool, autoLogin);
    QFETCH(bool, clickAutoStart);
    QFETCH(bool, clickAutoLogin);
    TProgramStore p(File());
    p.Store.WriteBoolean(kAutoLogin, autoLogin);
    p.Store.WriteBoolean(kSavePassword, !autoLogin); // differs on purpose: nothing couples them
    if (entry)
        QVERIFY(CreateStartupShortcut(GetAppExePath(), GetAppDir(), GetAppExeName()));
    // The bytes are kept, not just the existence, so an entry rewritten by a cancelled dialog is
    // noticed too.
    const QByteArray entryBefore = ReadAll(EntryPath());
    auto* dialog = new TFrmSysSet(&p.Store);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    if (clickAutoStart)
        QTest::mouseClick(dialog->chkautostart, Qt::LeftButton, {}, QPoint(8, 11));
    if (clickAutoLogin)
        QTest::mouseClick(dialog->chkautologin, Qt::LeftButton, {}, QPoint(8, 11));
    const bool autoStartBox = dialog->chkautostart->isChecked();
    const bool autoLoginBox = dialog->chkautologin->isChecked();
    // The inequality works as an exclusive or: an entry that exists and a click give an unticked
    // box. Checked before Escape, it proves that the clicks landed and there is a change to
    // cancel.
    QCOMPARE(autoStartBox, entry != clickAutoStart);
    QCOMPARE(autoLoginBox, autoLogin != clickAutoLogin);
    // Escape ends it as a Cancel (the window manager's close is tried end to end, under X).
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    dialog->Form()->Free();
    // Nothing applied: the entry and the login keys as they were.
    QCOMPARE(QFile::exists(EntryPath()), entry);
    QCOMPARE(ReadAll(EntryPath()), entryBefore);
    QCOMPARE(p.Store.ReadBoolean(kAutoLogin, !autoLogin), autoLogin);
    QCOMPARE(p.Store.ReadBoolean(kSavePassword, autoLogin), !autoLogin);
    // The saver keeps the boxes as they opened, not the cancelled choice: the stored copy is what
    // the next start renews the entry from.
    const auto text = [](bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); };
    // In the row "both switched" the boxes stand at off and on when Escape comes, yet the copies
    // must read "True" and "False", the state at opening.
    QCOMPARE(Stored(p.Store, kSysAutoStart), text(entry));
    QCOMPARE(Stored(p.Store, kSysAutoLogin), text(autoLogin));
}

void TestDialogs::sysSetValuesReachTheFile() {
    {
        // The inner scope ends the first store before the second one opens the same file, so the
        // values can only travel through the file.
        TProgramStore p(File());
        p.Store.WriteBoolean(kAutoLogin, true);
        auto* dialog = new TFrmSysSet(&p.Store);
        // Set against the stored True, so that a False read back later must come from OK.
        dialog->chkautologin->setChecked(false);
        dialog->chkautostart->setChecked(true);
        dialog->btokClick();
        dialog->Form()->Free();
        // Saved last, when OK and the saver have both put their values into the store.
        p.Store.Save();
    }
    // A later run reads the file through the cipher and sees what OK and the saver wrote.
    TProgramStore q(File());
    q.Store.Reload();
    // Checked before the values, so a cipher failure is reported as such and not as a wrong
    // setting.
    QCOMPARE(q.Encryptor.DecryptErrors(), 0);
    QCOMPARE(Stored(q.Store, kSysAutoStart), QStringLiteral("True"));
    QCOMPARE(Stored(q.Store, kSysAutoLogin), QStringLiteral("False"));
    // Both reads default to true, so false has to come from the file.
    QCOMPARE(q.Store.ReadBoolean(kAutoLogin, true), false);
    QCOMPARE(q.Store.ReadBoolean(kSavePassword, true), false);
    // The section name must not stand in the file as plain text either.
    QVERIFY(!ReadAll(File()).contains("SysSet"));
    // The login dialog opens with both boxes off and the password box empty.
    class TNoHost : public TLoginHost {
        TLoginOutcome DoLogin(const QString&, const QString&) override { return loNoAnswer; }
        void AfterLogin(const QString&) override {}
    } host;
    // A password is planted so that the empty box below means something: it must stay out of the
    // dialog because password saving is off.
    q.Store.WriteString("\\login\\editpassword.Text", "secret");
    // Declared after the host and the store it points to, so it is destroyed before them.
    TFrmLogin login(&host, &q.Store);
    login.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login));
    QVERIFY(!login.chkautologin->isChecked());
    QVERIFY(!login.chksavepassword->isChecked());
    QVERIFY(login.editpassword->text().isEmpty());
}

void TestDialogs::aboutLayoutAndTexts() {
    TFrmAbout dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("关于Vostrel"));
    QCOMPARE(dialog.size(), QSize(411, 172));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QCOMPARE(dialog.Form()->Position(), poScreenCenter);
    QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(dialog.lbappname->text(), QStringLiteral("Vostrel V") + GetAppVersionText());
    QCOMPARE(dialog.lbappname->pos(), QPoint(24, 23));
    QCOMPARE(dialog.lbappname->font().pixelSize(), 12);
    QCOMPARE(dialog.bsSkinLinkLabel1->text(), QStringLiteral("Vostrel网(www.vostrel.invalid)"));
    QCOMPARE(dialog.bsSkinLinkLabel1->pos(), QPoint(140, 105));
    // Lower bounds only, as the label's size depends on the font found on the machine. The check
    // at the end sets the upper limit: from x = 140 in a dialog 411 wide, the label may be at most
    // 271 wide.
    QVERIFY(dialog.bsSkinLinkLabel1->height() >= 17);
    QVERIFY(dialog.bsSkinLinkLabel1->width() >= 172);
    QCOMPARE(dialog.bsSkinLinkLabel1->font().pixelSize(), 14);
    QVERIFY(dialog.bsSkinLinkLabel1->font().underline());
    QCOMPARE(dialog.bsSkinLinkLabel1->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(dialog.btok->text(), QStringLiteral("确定"));
    QCOMPARE(dialog.btok->geometry(), QRect(168, 139, 75, 25));
    QVERIFY(!dialog.lbcopyright1->text().isEmpty());
    QVERIFY(!dialog.lbcopyright2->text().isEmpty());
    // Every control lies inside the dialog.
    for (QWidget* child : dialog.findChildren<QWidget*>())
        QVERIFY2(dialog.rect().contains(child->geometry()), qPrintable(child->objectName()));
}

void TestDialogs::aboutLinkOpensTheSite() {
    TUrlRecorder opened;
    // Sends http addresses opened through QDesktopServices to the recorder's Open slot, so no
    // browser starts. The handler holds for the whole process and must be removed before the
    // recorder goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &opened, "Open");
    auto* dialog = new TFrmAbout;
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QTest::mouseClick(dialog->bsSkinLinkLabel1, Qt::LeftButton);
    // QUrl compares the path as well, so the trailing slash is part of what the link has to open.
    const QUrl site(QStringLiteral("http://www.vostrel.invalid/"));
    QCOMPARE(opened.Urls, QList<QUrl>{site});
    QVERIFY(dialog->isVisible());
    // By keyboard: OK has the focus, Tab goes to the link and round again; Enter and Space on
    // the link open the site instead of pressing OK.
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    // Focus is set only once the window is active, because QApplication::focusWidget() reports
    // nothing while the program has no active window.
    dialog->btok->setFocus();
    QTest::keyClick(dialog->btok, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), dialog->bsSkinLinkLabel1);
    QTest::keyClick(dialog->bsSkinLinkLabel1, Qt::Key_Return);
    QTest::keyClick(dialog->bsSkinLinkLabel1, Qt::Key_Space);
    // One address from the mouse click, one from Return and one from Space. Had Return reached the
    // default button instead, the dialog would have closed and the next check would fail.
    QCOMPARE(opened.Urls, (QList<QUrl>{site, site, site}));
    QVERIFY(dialog->isVisible());
    QTest::keyClick(dialog->bsSkinLinkLabel1, Qt::Key_Tab);
    // A second Tab coming back to OK shows that the link and the button are the only stops.
    QCOMPARE(QApplication::focusWidget(), dialog->btok);
    // What a screen reader is told: the label must announce itself as a link, under its visible
    // text.
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(dialog->bsSkinLinkLabel1);
    QCOMPARE(link->role(), QAccessible::Link);
    QCOMPARE(link->text(QAccessible::Name), dialog->bsSkinLinkLabel1->text());
    QTest::mouseClick(dialog->btok, Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    dialog->Form()->Free();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

void TestDialogs::aboutEscapeCancels() {
    // The recorder is here to prove that cancelling opens no address.
    TUrlRecorder opened;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &opened, "Open");
    auto* dialog = new TFrmAbout;
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
    // Escape has to be told apart from OK, which ends the same dialog as Accepted.
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QVERIFY(opened.Urls.isEmpty());
    dialog->Form()->Free();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

// Written out instead of using QTEST_MAIN, because the environment has to be changed before the
// application object exists.
int main(int argc, char** argv) {
    // Declared first and so destroyed last: the scratch folder outlasts the application and the
    // test object.
    QTemporaryDir configHome;
    // Has to come before anything looks up the startup folder, since init() deletes that folder
    // before every test.
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    QApplication app(argc, argv);
    TestDialogs test;
    // The exit code is zero only when no test failed, which is how a test runner reads the result.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_dialogs.moc"
