#include "account/LoginHost.h"
#include "account/Unitlogin.h"
#include "platform/qt/LinkLabel.h"

#include "platform/qt/WebImage.h"
#include "tests/support/UrlRecorder.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <tuple>

namespace {

// Answers DoLogin from a queue of outcomes and records what it was asked.
class TScriptedHost : public TLoginHost {
public:
    // Plain integers, so that test tables can list them; they become TLoginOutcome only on the way
    // out. In the tests 1 logs in, -1 is an unknown user, -2 no connection, -3 a wrong password
    // and -4 a pass that could not be obtained.
    std::deque<int> Outcomes;
    // Both methods append here, so the list also proves the order in which the dialog called them.
    QStringList Calls;
    TLoginOutcome DoLogin(const QString& user, const QString& password) override {
        // Logged before the queue is looked at, so a call beyond the scripted outcomes still shows
        // up. Passing both strings to one arg() call keeps a "%2" inside the user name from being
        // replaced.
        Calls << QStringLiteral("DoLogin:%1/%2").arg(user, password);
        // Taking the front of an empty deque is undefined, so an exhausted script answers
        // loNoAnswer instead.
        if (Outcomes.empty())
            return loNoAnswer;
        const int outcome = Outcomes.front();
        Outcomes.pop_front();
        return TLoginOutcome(outcome);
    }
    void AfterLogin(const QString& user) override { Calls << "AfterLogin:" + user; }
};

// Records how the dialog looks while the login request runs, and after it.
class TWatchingHost : public TScriptedHost {
public:
    // Set by the test after the dialog is built, as the dialog's constructor already needs the
    // host. It is used without a null check, so it must be set before the first login.
    TFrmLogin* Dialog = nullptr;
    // Entry 0 comes from DoLogin; entry 1 exists only if AfterLogin ran.
    QStringList Seen;
    static QString Look(TFrmLogin& dialog) {
        // Qt returns null when no override cursor is set; that is written as -1, which is no
        // cursor shape.
        const QCursor* cursor = QApplication::overrideCursor();
        return QStringLiteral("button %1, cursor %2")
            .arg(dialog.btnlogin->isEnabled() ? QStringLiteral("on") : QStringLiteral("greyed"))
            .arg(cursor ? int(cursor->shape()) : -1);
    }
    TLoginOutcome DoLogin(const QString& user, const QString& password) override {
        // Taken before the scripted answer is returned, while the dialog is still waiting for it.
        Seen << Look(*Dialog);
        return TScriptedHost::DoLogin(user, password);
    }
    void AfterLogin(const QString& user) override {
        Seen << Look(*Dialog);
        TScriptedHost::AfterLogin(user);
    }
};

// Closes every message box as it appears and records "title|text|icon".
class TBoxWatcher : public QObject {
public:
    QStringList Boxes;
    TBoxWatcher() {
        // The timer also fires in the nested event loop of a modal box, which is what lets the
        // watcher act while the code under test is blocked.
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            // Other modal widgets fail the cast and are left alone.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                Boxes << QStringLiteral("%1|%2|%3")
                             .arg(box->windowTitle(), box->text())
                             .arg(int(box->icon()));
                // Accepting ends the box's loop and hides it, so the blocked click can return and
                // the next tick does not record the same box again. A box that follows is caught
                // on a later tick.
                box->accept();
            }
        });
        FTimer.start();
    }

private:
    QTimer FTimer;
};

// Points to a local of main and is not owned; null until main sets it, so FreshBoxes works only
// during the run.
TBoxWatcher* gBoxes = nullptr;
// The one watcher of the run, its record emptied for a new test.
TBoxWatcher& FreshBoxes() {
    // The record outlives a single test, so boxes of an earlier one would otherwise spoil the
    // comparison.
    gBoxes->Boxes.clear();
    return *gBoxes;
}

// Matches the format of TBoxWatcher: the title for an error, the text, and the icon number, so a
// Critical box ends in "|3".
QString ErrorBox(const QString& text) {
    return QStringLiteral("错误|") + text + QStringLiteral("|%1").arg(int(QMessageBox::Critical));
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot ending in
// _data first to fill the rows of its partner. The tests build their own host and dialog, but the
// box watcher and the dialog's static terminate flag are shared by the run.
class TestLoginDialog : public QObject {
    Q_OBJECT
private slots:
    void layoutAndTexts();
    void tabOrder();
    void linksOpenByKeyboard_data();
    void linksOpenByKeyboard();
    void fieldsNamedByTheirLabels();
    void emptyFieldsCostNoAttempt_data();
    void emptyFieldsCostNoAttempt();
    void successRunsAfterLoginAndAccepts();
    void busyWhileTheRequestRuns_data();
    void busyWhileTheRequestRuns();
    void fifthRefusalCloses_data();
    void fifthRefusalCloses();
    void networkFailuresNeverClose();
    void enterInPasswordLogsIn();
    void enterElsewhereDoesNothing();
    void autoLoginChecksSavePassword();
    void showEmptiesPasswordWhenNotRemembered();
    void exitEndsWithoutClosing();
    void smallBannerGivesWayToTheLocalPicture();
    void largeBannerStays();
    void bannerAsksTheImageHost();
};

void TestLoginDialog::layoutAndTexts() {
    TScriptedHost host;
    TFrmLogin dialog(&host);
    // The dialog is never shown here, so these values must already hold once the constructor is
    // done.
    QCOMPARE(dialog.size(), QSize(404, 208));
    // Only both ends of the title are compared; what stands between them is left open.
    QVERIFY(dialog.windowTitle().startsWith(QStringLiteral("Vostrel V")));
    QVERIFY(dialog.windowTitle().endsWith(QStringLiteral(" 登录")));
    QCOMPARE(dialog.editusername->geometry(), QRect(111, 67, 177, 18));
    QCOMPARE(dialog.editpassword->geometry(), QRect(111, 104, 177, 21));
    QCOMPARE(dialog.editpassword->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog.btnlogin->geometry(), QRect(111, 175, 75, 25));
    QCOMPARE(dialog.btnlogin->text(), QStringLiteral("登录"));
    QCOMPARE(dialog.btnexit->geometry(), QRect(213, 175, 75, 25));
    QCOMPARE(dialog.btnexit->text(), QStringLiteral("退出"));
    QCOMPARE(dialog.bsSkinLabel1->text(), QStringLiteral("账号："));
    QCOMPARE(dialog.bsSkinLabel2->text(), QStringLiteral("密码："));
    QCOMPARE(dialog.chksavepassword->text(), QStringLiteral("记住密码"));
    QCOMPARE(dialog.chksavepassword->geometry(), QRect(88, 135, 89, 22));
    QCOMPARE(dialog.chkautologin->text(), QStringLiteral("自动登录"));
    QCOMPARE(dialog.chkautologin->geometry(), QRect(199, 135, 89, 22));
    // Both boxes start checked. Other tests rely on this: the ones on automatic login and on empty
    // fields begin from here.
    QVERIFY(dialog.chksavepassword->isChecked());
    QVERIFY(dialog.chkautologin->isChecked());
    QCOMPARE(dialog.bsSkinLinkLabel2->text(), QStringLiteral("注册新账号"));
    QCOMPARE(dialog.bsSkinLinkLabel2->geometry(), QRect(303, 70, 98, 17));
    QCOMPARE(dialog.bsSkinLinkLabel1->text(), QStringLiteral("找回密码"));
    QCOMPARE(dialog.bsSkinLinkLabel1->geometry(), QRect(303, 108, 74, 17));
    QVERIFY(dialog.bsSkinLinkLabel1->font().underline());
    QCOMPARE(dialog.bsSkinLinkLabel1->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(dialog.WebImage1->geometry(), QRect(0, 0, 404, 60));
    // The font is sized in pixels like the fixed geometry; with a size in points pixelSize() would
    // be -1.
    QCOMPARE(dialog.font().pixelSize(), 12);
    QCOMPARE(dialog.LoginCount(), 0);
    QVERIFY(!dialog.BannerLoaded());
}

void TestLoginDialog::tabOrder() {
    TScriptedHost host;
    TFrmLogin dialog(&host);
    // The chain can be read without a visible window; the key presses further down then prove that
    // the focus really follows it.
    QCOMPARE(dialog.editusername->nextInFocusChain(), dialog.editpassword);
    QCOMPARE(dialog.editpassword->nextInFocusChain(), dialog.btnlogin);
    QCOMPARE(dialog.btnlogin->nextInFocusChain(), dialog.btnexit);
    // In a QDialog an autoDefault button can be pressed by Enter from another field, which would
    // log in or exit unasked.
    QVERIFY(!dialog.btnlogin->autoDefault());
    QVERIFY(!dialog.btnexit->autoDefault());
    // Pressing Tab from the user-name box visits the fields in their order, then the boxes and
    // the links, and comes round again; Shift+Tab goes back the same way.
    dialog.show();
    // Keyboard focus needs an active window, not just an exposed one; without it focusWidget() may
    // be null.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(QApplication::focusWidget(), dialog.editusername);
    // The starting field is put last, so the list closes the circle.
    const QList<QWidget*> order{dialog.editpassword,     dialog.btnlogin,
                                dialog.btnexit,          dialog.chksavepassword,
                                dialog.chkautologin,     dialog.bsSkinLinkLabel2,
                                dialog.bsSkinLinkLabel1, dialog.editusername};
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // The focus now rests on the last entry, so going back starts at the one before it, index 6,
    // and ends at index 0, the password box. The signed index is needed for the loop to end.
    for (qsizetype i = order.size() - 2; i >= 0; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), order.at(i));
    }
}

void TestLoginDialog::linksOpenByKeyboard_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("path");
    // The names are object names, looked up later with findChild. Two links with two keys give
    // four rows.
    for (const auto& [name, path] : {std::pair{"bsSkinLinkLabel2", "/member/register.aspx"},
                                     std::pair{"bsSkinLinkLabel1", "/help/forget.aspx"}}) {
        QTest::addRow("%s, Return", name) << name << int(Qt::Key_Return) << path;
        QTest::addRow("%s, Space", name) << name << int(Qt::Key_Space) << path;
    }
}

void TestLoginDialog::linksOpenByKeyboard() {
    QFETCH(QString, link);
    QFETCH(int, key);
    QFETCH(QString, path);
    TUrlRecorder opened;
    // Sends http addresses to the recorder's Open slot, so that no browser starts.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &opened, "Open");
    // A failing check returns from the function at once, so the handler is removed by a guard. The
    // guard is declared after the recorder and thus runs before the recorder is destroyed.
    const auto unset =
        qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); });
    TScriptedHost host;
    TBoxWatcher& boxes = FreshBoxes();
    TFrmLogin dialog(&host);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto* target = dialog.findChild<TLinkLabel*>(link);
    QVERIFY(target);
    // Tab to it, as the learner does.
    for (int i = 0; i < 10 && QApplication::focusWidget() != target; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The loop gives up after ten presses, more than the eight stops of the tab order, so an
    // unreachable link fails here instead of hanging the test.
    QCOMPARE(QApplication::focusWidget(), target);
    QTest::keyClick(target, Qt::Key(key));
    // A failed count leaves the test here, which keeps first() below from being called on an empty
    // list.
    QCOMPARE(opened.Urls.size(), 1);
    QCOMPARE(opened.Urls.first().path(), path);
    // Nothing else happened: no login, no box, the dialog open.
    QVERIFY(host.Calls.isEmpty());
    QVERIFY(boxes.Boxes.isEmpty());
    QVERIFY(dialog.isVisible());
}

void TestLoginDialog::fieldsNamedByTheirLabels() {
    TScriptedHost host;
    TFrmLogin dialog(&host);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The expected names lack the full-width colon that the visible labels end with.
    const std::tuple<QWidget*, QLabel*, QString> fields[] = {
        {dialog.editusername, dialog.bsSkinLabel1, QStringLiteral("账号")},
        {dialog.editpassword, dialog.bsSkinLabel2, QStringLiteral("密码")}};
    for (const auto& [field, label, name] : fields) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(field);
        QVERIFY(face);
        QCOMPARE(face->text(QAccessible::Name), name);
        QCOMPARE(label->buddy(), field);
        // The label is the field's label relation too.
        const auto labels = face->relations(QAccessible::Label);
        // Before C++20 a lambda cannot capture a structured binding, so the label goes into a
        // variable of its own, already converted to the type it is compared with.
        QObject* const labelObject = label;
        QVERIFY(std::any_of(labels.begin(), labels.end(), [labelObject](const auto& relation) {
            return relation.first->object() == labelObject;
        }));
    }
    // The password box keeps the role of an ordinary edit field; only its state tells assistive
    // software that the content is secret.
    QCOMPARE(QAccessible::queryAccessibleInterface(dialog.editpassword)->role(),
             QAccessible::EditableText);
    QVERIFY(QAccessible::queryAccessibleInterface(dialog.editpassword)->state().passwordEdit);
    for (TLinkLabel* link : {dialog.bsSkinLinkLabel2, dialog.bsSkinLinkLabel1}) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(link);
        // The role has to be set apart from the text, as a plain label would be announced as
        // static text.
        QCOMPARE(face->role(), QAccessible::Link);
        QCOMPARE(face->text(QAccessible::Name), link->text());
    }
}

void TestLoginDialog::emptyFieldsCostNoAttempt_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    // One field is missing in each row, so either gap alone must stop the login.
    QTest::newRow("no password") << QStringLiteral("demo") << QString();
    QTest::newRow("no user") << QString() << QStringLiteral("demo123");
}

void TestLoginDialog::emptyFieldsCostNoAttempt() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    TScriptedHost host;
    TBoxWatcher& boxes = FreshBoxes();
    TFrmLogin dialog(&host);
    dialog.editusername->setText(user);
    dialog.editpassword->setText(password);
    // Returns only after the watcher has accepted the box, so the record is complete when it is
    // read.
    dialog.btnloginClick();
    // An attempt counted here would bring the user closer to the limit of five without any request
    // having been made.
    QCOMPARE(dialog.LoginCount(), 0);
    QVERIFY(host.Calls.isEmpty());
    // Comparing the whole list also proves that exactly one box appeared, with the information
    // icon and not the error one.
    QCOMPARE(
        boxes.Boxes,
        QStringList{
            QStringLiteral("提示|自动登录需要账户和密码！|%1").arg(int(QMessageBox::Information))});
}

void TestLoginDialog::successRunsAfterLoginAndAccepts() {
    TScriptedHost host;
    host.Outcomes = {1};
    TFrmLogin dialog(&host);
    dialog.editusername->setText(QStringLiteral("学员"));
    // The blanks at both ends must reach the host: a password is passed on untrimmed.
    dialog.editpassword->setText(QStringLiteral(" pass word "));
    dialog.btnloginClick();
    // AfterLogin must follow the successful DoLogin and gets the same user name.
    QCOMPARE(host.Calls, (QStringList{QStringLiteral("DoLogin:学员/ pass word "),
                                      QStringLiteral("AfterLogin:学员")}));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestLoginDialog::busyWhileTheRequestRuns_data() {
    QTest::addColumn<int>("outcome");
    // One success and two failures, because the look is sampled at different moments: in
    // AfterLogin for the first, when the error box shows for the others.
    QTest::newRow("logged in") << 1;
    QTest::newRow("no connection") << -2;
    QTest::newRow("wrong password") << -3;
}

void TestLoginDialog::busyWhileTheRequestRuns() {
    QFETCH(int, outcome);
    TWatchingHost host;
    host.Outcomes = {outcome};
    FreshBoxes();
    TFrmLogin dialog(&host);
    // Has to precede the click, as the host reads the dialog's look through this pointer.
    host.Dialog = &dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.editusername->setText(QStringLiteral("demo"));
    dialog.editpassword->setText(QStringLiteral("pw"));
    // Gives the focus a known place for the last check of this test.
    dialog.btnlogin->setFocus();
    // How the dialog looks when a message box shows, seen the moment it is shown.
    struct TBoxLook : QObject {
        TFrmLogin* Dialog;
        QString Seen;
        // Installed on the application, the filter sees the events of all its objects; it keeps
        // only the first message box shown and returns false so that the event goes on as usual.
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched) &&
                Seen.isEmpty())
                Seen = TWatchingHost::Look(*Dialog);
            return false;
        }
    } boxLook;
    boxLook.Dialog = &dialog;
    // Active only around the click, the one step that can show a box here.
    qApp->installEventFilter(&boxLook);
    // A real click, so a disabled button would not react. It returns after the answer has been
    // handled and a box, if any, was accepted.
    QTest::mouseClick(dialog.btnlogin, Qt::LeftButton);
    qApp->removeEventFilter(&boxLook);
    const QString busy = QStringLiteral("button greyed, cursor %1").arg(int(Qt::WaitCursor));
    const QString idle = QStringLiteral("button on, cursor -1");
    // value() gives an empty string when DoLogin never ran, so that case fails the comparison
    // instead of reading past the list.
    QCOMPARE(host.Seen.value(0), busy);
    if (outcome == 1) {
        // The answer is in before the steps after the login run.
        QCOMPARE(host.Seen.value(1), idle);
    } else {
        QCOMPARE(boxLook.Seen, idle); // the error box comes after the answer
        QVERIFY(dialog.isVisible());
    }
    // Both paths must end with the button enabled and no override cursor left behind.
    QCOMPARE(TWatchingHost::Look(dialog), idle);
    if (outcome == -2)
        QCOMPARE(dialog.focusWidget(), dialog.btnlogin); // the focus stays where it was
}

void TestLoginDialog::fifthRefusalCloses_data() {
    QTest::addColumn<QList<int>>("outcomes");
    QTest::addColumn<QStringList>("expected");
    // Text and order are both expected: the box of the fifth attempt replaces the one for its own
    // outcome.
    const QString wrong = ErrorBox(QStringLiteral("密码不正确，请检查密码！"));
    const QString nouser = ErrorBox(QStringLiteral("用户名不存在，请检查用户名"));
    const QString net = ErrorBox(QStringLiteral("不能连接服务器，请检查网络！"));
    const QString five = ErrorBox(QStringLiteral("你已经尝试登录5次，请联系系统管理员。"));
    QTest::newRow("five wrong passwords")
        << QList<int>{-3, -3, -3, -3, -3} << QStringList{wrong, wrong, wrong, wrong, five};
    // Network failures do count: four of them bring the count to 4, and the first refusal is then
    // the fifth attempt and closes the dialog.
    QTest::newRow("four network failures, then a wrong password")
        << QList<int>{-2, -2, -2, -2, -3} << QStringList{net, net, net, net, five};
    // Unknown user and wrong password share one counter, and the fifth -1 no longer shows its own
    // text.
    QTest::newRow("no such user") << QList<int>{-1, -3, -1, -3, -1}
                                  << QStringList{nouser, wrong, nouser, wrong, five};
}

void TestLoginDialog::fifthRefusalCloses() {
    QFETCH(QList<int>, outcomes);
    QFETCH(QStringList, expected);
    TScriptedHost host;
    host.Outcomes.assign(outcomes.begin(), outcomes.end());
    TBoxWatcher& boxes = FreshBoxes();
    TFrmLogin dialog(&host);
    dialog.show();
    dialog.editusername->setText(QStringLiteral("demo"));
    dialog.editpassword->setText(QStringLiteral("bad"));
    // The first four failures leave the dialog open and raise the count by one apiece, whatever
    // their kind.
    for (int attempt = 1; attempt <= 4; ++attempt) {
        dialog.btnloginClick();
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.LoginCount(), attempt);
    }
    dialog.btnloginClick();
    QVERIFY(!dialog.isVisible());
    // Closing after too many attempts must look like a refusal to whoever reads the result, never
    // like a login.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(boxes.Boxes, expected);
    QCOMPARE(host.Calls.filter(QStringLiteral("AfterLogin")).size(), 0);
}

void TestLoginDialog::networkFailuresNeverClose() {
    TScriptedHost host;
    // Five failures without a refusal, then an unknown user as the sixth outcome.
    host.Outcomes = {-2, -4, -2, -4, -2, -1};
    TBoxWatcher& boxes = FreshBoxes();
    TFrmLogin dialog(&host);
    dialog.show();
    dialog.editusername->setText(QStringLiteral("demo"));
    dialog.editpassword->setText(QStringLiteral("x"));
    for (int attempt = 1; attempt <= 5; ++attempt)
        dialog.btnloginClick();
    // Five attempts have been made, yet the dialog stays: reaching the limit closes it only on a
    // refusal.
    QVERIFY(dialog.isVisible());
    QCOMPARE(boxes.Boxes.last(), ErrorBox(QStringLiteral("不能连接服务器，请检查网络！")));
    // Index 1 is the second attempt, outcome -4, which has a text of its own.
    QCOMPARE(boxes.Boxes.at(1), ErrorBox(QStringLiteral("不能获取通行证，请稍后再试！")));
    // The sixth attempt is refused with the limit already passed, so it closes at once and shows
    // the text about five attempts.
    dialog.btnloginClick();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(boxes.Boxes.last(), ErrorBox(QStringLiteral("你已经尝试登录5次，请联系系统管理员。")));
}

void TestLoginDialog::enterInPasswordLogsIn() {
    TScriptedHost host;
    host.Outcomes = {1};
    TFrmLogin dialog(&host);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.editusername->setText(QStringLiteral("demo"));
    dialog.editpassword->setText(QStringLiteral("demo123"));
    // The key goes to the password box itself, not to the button; this is the one field where
    // Return starts a login.
    QTest::keyClick(dialog.editpassword, Qt::Key_Return);
    QCOMPARE(host.Calls.first(), QStringLiteral("DoLogin:demo/demo123"));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestLoginDialog::enterElsewhereDoesNothing() {
    TScriptedHost host;
    TBoxWatcher& boxes = FreshBoxes();
    TFrmLogin dialog(&host);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.editusername->setText(QStringLiteral("demo"));
    // Unlike a click on the button with an empty field, this must not even show the hint.
    QTest::keyClick(dialog.editpassword, Qt::Key_Return); // empty password
    dialog.editpassword->setText(QStringLiteral("demo123"));
    // Both fields are filled by now, so only the place where Return was pressed can hold the login
    // back.
    QTest::keyClick(dialog.editusername, Qt::Key_Return);
    // A plain QDialog is rejected by Escape; this one has to stay open.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    // Gives late reactions time to appear; at 10 ms a tick the watcher would record a box within
    // this wait.
    QTest::qWait(50);
    QVERIFY(host.Calls.isEmpty());
    QVERIFY(boxes.Boxes.isEmpty());
    QVERIFY(dialog.isVisible());
}

void TestLoginDialog::autoLoginChecksSavePassword() {
    TScriptedHost host;
    TFrmLogin dialog(&host);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Clicks are used instead of setChecked so that the boxes change as they do for a user. The
    // sequence shows that the link between them runs one way: switching automatic login off leaves
    // the other box alone, switching it on checks both.
    QTest::mouseClick(dialog.chkautologin, Qt::LeftButton); // off
    QVERIFY(!dialog.chkautologin->isChecked());
    QVERIFY(dialog.chksavepassword->isChecked());
    QTest::mouseClick(dialog.chksavepassword, Qt::LeftButton); // off on its own
    QVERIFY(!dialog.chksavepassword->isChecked());
    QTest::mouseClick(dialog.chkautologin, Qt::LeftButton); // on: both on
    QVERIFY(dialog.chkautologin->isChecked());
    QVERIFY(dialog.chksavepassword->isChecked());
}

void TestLoginDialog::showEmptiesPasswordWhenNotRemembered() {
    TScriptedHost host;
    TFrmLogin dialog(&host);
    // Set before show(), because showing is the step that empties the password.
    dialog.chksavepassword->setChecked(false);
    dialog.editusername->setText(QStringLiteral("demo"));
    dialog.editpassword->setText(QStringLiteral("demo123"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Only the password is dropped; the user name stays and its box gets the focus.
    QCOMPARE(dialog.editusername->text(), QStringLiteral("demo"));
    QVERIFY(dialog.editpassword->text().isEmpty());
    QCOMPARE(QApplication::focusWidget(), dialog.editusername);
}

void TestLoginDialog::exitEndsWithoutClosing() {
    TScriptedHost host;
    TFrmLogin dialog(&host);
    bool closed = false;
    // Set only to find out whether the form's close handling runs.
    dialog.Form()->OnClose = [&](TForm*, TCloseAction&) { closed = true; };
    dialog.show();
    // The flag is static, so this holds only while no earlier test has pressed exit.
    QVERIFY(!TFrmLogin::TerminateRequested());
    dialog.btnexitClick();
    QVERIFY(TFrmLogin::TerminateRequested());
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // The form's closing (and with it the property saver) never ran.
    QVERIFY(!closed);
}

void TestLoginDialog::smallBannerGivesWayToTheLocalPicture() {
    TScriptedHost host;
    TFrmLogin dialog(&host);
    // Taken before anything is loaded, this is the picture the dialog must come back to.
    const QImage local = dialog.WebImage1->Picture();
    QImage fetched(404, 60, QImage::Format_RGB32);
    fetched.fill(Qt::red);
    QTemporaryDir dir;
    QVERIFY(fetched.save(dir.filePath(QStringLiteral("fetched.png"))));
    // Puts the red picture in place without a download; the byte counts are then reported by hand
    // and need not match the file.
    QVERIFY(dialog.WebImage1->LoadFromFile(dir.filePath(QStringLiteral("fetched.png"))));
    dialog.WebImage1DownloadProgress(1000); // not above 1000 bytes
    dialog.WebImage1DownloadProgress(-1);   // no size known
    // Neither count was above 1000, so finishing must bring the local picture back.
    dialog.WebImage1Done();
    QVERIFY(!dialog.BannerLoaded());
    QCOMPARE(dialog.WebImage1->Picture(), local);
}

void TestLoginDialog::largeBannerStays() {
    TScriptedHost host;
    TFrmLogin dialog(&host);
    QImage fetched(404, 60, QImage::Format_RGB32);
    fetched.fill(Qt::red);
    QTemporaryDir dir;
    QVERIFY(fetched.save(dir.filePath(QStringLiteral("fetched.png"))));
    QVERIFY(dialog.WebImage1->LoadFromFile(dir.filePath(QStringLiteral("fetched.png"))));
    // Read back after loading, so the comparison does not depend on how the widget keeps the
    // picture.
    const QImage shown = dialog.WebImage1->Picture();
    // The smallest count above the limit; one byte less gives the result of the test before.
    dialog.WebImage1DownloadProgress(1001);
    dialog.WebImage1Done();
    QVERIFY(dialog.BannerLoaded());
    QCOMPARE(dialog.WebImage1->Picture(), shown);
}

void TestLoginDialog::bannerAsksTheImageHost() {
    TScriptedHost host;
    TFrmLogin dialog(&host);
    // Path and scheme are compared, the host name is not.
    QCOMPARE(dialog.WebImage1->Url().path(), QStringLiteral("/OA/GetImage.ashx"));
    QCOMPARE(dialog.WebImage1->Url().scheme(), QStringLiteral("http"));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // No box may stay open and stall the run, whichever test shows it.
    TBoxWatcher boxes;
    gBoxes = &boxes;
    TestLoginDialog test;
    const int result = QTest::qExec(&test, argc, argv);
    gBoxes = nullptr;
    return result;
}
#include "tst_logindialog.moc"
