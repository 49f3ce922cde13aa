// The login and About dialogs as a keyboard user and a screen reader meet them, through the
// accessibility bus (at-spi) of the private session: the fields are named by their labels, the
// links are links that Tab reaches (with a focus mark, see the screenshots), Enter, Space and
// the screen reader's press open; Qt's own texts (a message box's button, the edit menu) are
// Chinese although the program runs under C.UTF-8.
#include "tests/e2e/E2eSteps.h"

#include <QFile>
#include <QTest>

using namespace e2e;

namespace {

const QString kAboutName = QStringLiteral("^关于Vostrel$");
const QString kHintBoxName = QStringLiteral("^提示$");
const QPoint kAboutButton(722, 21);

// The first node of the tree with this role and name; empty when there is none.
QJsonObject Node(const QJsonArray& tree, const QString& role, const QString& name) {
    for (const QJsonValue& value : tree) {
        const QJsonObject node = value.toObject();
        if (node.value(QStringLiteral("role")).toString() == role &&
            node.value(QStringLiteral("name")).toString() == name)
            return node;
    }
    return {};
}

QStringList Strings(const QJsonObject& node, const char* key) {
    QStringList list;
    for (const QJsonValue& value : node.value(QLatin1String(key)).toArray())
        list << value.toString();
    return list;
}

// The names of the nodes with this role, without what follows a tab (a shortcut).
QStringList Names(const QJsonArray& tree, const QString& role) {
    QStringList names;
    for (const QJsonValue& value : tree) {
        const QJsonObject node = value.toObject();
        if (node.value(QStringLiteral("role")).toString() == role)
            names << node.value(QStringLiteral("name")).toString().section(u'\t', 0, 0);
    }
    return names;
}

// "role: name" a line, for failure messages.
QByteArray Dump(const QJsonArray& tree) {
    QStringList lines;
    for (const QJsonValue& value : tree) {
        const QJsonObject node = value.toObject();
        lines << QString(node.value(QStringLiteral("depth")).toInt() * 2, u' ') +
                     node.value(QStringLiteral("role")).toString() + QStringLiteral(": ") +
                     node.value(QStringLiteral("name")).toString() + QStringLiteral(" [") +
                     Strings(node, "states").join(u',') + QStringLiteral("] (") +
                     Strings(node, "actions").join(u',') + u')';
    }
    return lines.join(u'\n').toUtf8();
}

// The node of a link, checked as a link the keyboard and a screen reader can use.
bool IsUsableLink(const QJsonArray& tree, const QString& name) {
    const QJsonObject link = Node(tree, QStringLiteral("link"), name);
    return !link.isEmpty() && Strings(link, "states").contains(QStringLiteral("focusable")) &&
           Strings(link, "actions").contains(QStringLiteral("press"), Qt::CaseInsensitive);
}

bool Focused(const QJsonArray& tree, const QString& role, const QString& name) {
    return Strings(Node(tree, role, name), "states").contains(QStringLiteral("focused"));
}

} // namespace

class TestE2eAccessibility : public QObject {
    Q_OBJECT
private slots:
    void loginDialog();
    void aboutDialog();
};

void TestE2eAccessibility::loginDialog() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QVERIFY2(desktop.StartAccessibility(), qPrintable(desktop.Error()));
    QVERIFY2(desktop.StartFocusRecorder(), qPrintable(desktop.Error()));
    QProcess* app = nullptr;
    const qulonglong login = StartToLoginDialog(desktop, app);
    QVERIFY(login);
    QTest::qWait(700);
    const qint64 pid = app->processId();

    // The fields by their labels, the links as links.
    QJsonArray tree = desktop.AccessibleTree(pid);
    QVERIFY2(!tree.isEmpty(), "no accessibility tree");
    const QJsonObject user = Node(tree, QStringLiteral("text"), QStringLiteral("账号"));
    QVERIFY2(!user.isEmpty(), Dump(tree).constData());
    QCOMPARE(Strings(user, "labelledBy"), QStringList{QStringLiteral("账号：")});
    const QJsonObject password =
        Node(tree, QStringLiteral("password text"), QStringLiteral("密码"));
    QVERIFY2(!password.isEmpty(), Dump(tree).constData());
    QCOMPARE(Strings(password, "labelledBy"), QStringList{QStringLiteral("密码：")});
    QVERIFY(Focused(tree, QStringLiteral("text"), QStringLiteral("账号")));
    for (const QString& link : {QStringLiteral("注册新账号"), QStringLiteral("找回密码")})
        QVERIFY2(IsUsableLink(tree, link), Dump(tree).constData());
    QVERIFY(Node(tree, QStringLiteral("label"), QStringLiteral("注册新账号")).isEmpty());

    // By keyboard: after the fields, the buttons and the boxes, Tab reaches the links.
    desktop.Key(login, QStringLiteral("Tab Tab Tab Tab Tab Tab"));
    QTest::qWait(500);
    tree = desktop.AccessibleTree(pid);
    QVERIFY2(Focused(tree, QStringLiteral("link"), QStringLiteral("注册新账号")),
             Dump(tree).constData());
    desktop.Screenshot(QStringLiteral("login-register-link-focused"), login);
    desktop.Key(login, QStringLiteral("Return"));
    const QString registerPage = desktop.ServiceUrl(QStringLiteral("/member/register.aspx"));
    const QString forgetPage = desktop.ServiceUrl(QStringLiteral("/help/forget.aspx"));
    QTRY_COMPARE_WITH_TIMEOUT(desktop.OpenedUrls(), QStringList{registerPage}, 5000);
    desktop.Key(login, QStringLiteral("Tab"));
    QTest::qWait(500);
    desktop.Screenshot(QStringLiteral("login-forget-link-focused"), login);
    desktop.Key(login, QStringLiteral("space"));
    QTRY_COMPARE_WITH_TIMEOUT(desktop.OpenedUrls(), (QStringList{registerPage, forgetPage}), 5000);
    // And once more round to the user-name box.
    desktop.Key(login, QStringLiteral("Tab"));
    QTest::qWait(500);
    QVERIFY(Focused(desktop.AccessibleTree(pid), QStringLiteral("text"), QStringLiteral("账号")));

    // A screen reader's press opens a link too.
    QVERIFY(!desktop.AccessibleTree(pid, QStringLiteral("注册新账号")).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(desktop.OpenedUrls(),
                              (QStringList{registerPage, forgetPage, registerPage}), 5000);
    QVERIFY(desktop.WindowVisible(LoginDialogName));

    // Qt's own texts in Chinese: the hint box's button (the fields are empty)...
    desktop.ClickAt(login, 111 + 37, 175 + 12); // 登录
    const qulonglong box = desktop.WaitWindow(kHintBoxName);
    QVERIFY(box);
    QTest::qWait(500);
    desktop.Screenshot(QStringLiteral("hint-box-chinese-button"), box);
    tree = desktop.AccessibleTree(pid);
    QVERIFY2(!Node(tree, QStringLiteral("push button"), QStringLiteral("确定")).isEmpty(),
             Dump(tree).constData());
    QVERIFY(Node(tree, QStringLiteral("push button"), QStringLiteral("OK")).isEmpty());
    desktop.Key(box, QStringLiteral("Return"));
    QVERIFY(desktop.WaitNoWindow(kHintBoxName));

    // ... and the user-name box's edit menu.
    QTest::qWait(300);
    ClickUserNameBox(desktop, login);
    desktop.TypeInto(login, QStringLiteral("demo"));
    desktop.Key(login, QStringLiteral("shift+Home")); // selected: cut, copy and delete apply
    // The menu is not in the tree: a screen reader hears of its items as they take the focus.
    desktop.ClickAt(login, 111 + 88, 67 + 9, 3);
    QTest::qWait(800);
    desktop.Screenshot(QStringLiteral("login-edit-menu-chinese"));
    for (int i = 0; i < 7; ++i)
        desktop.Xdo({QStringLiteral("key"), QStringLiteral("Down")});
    QTest::qWait(500);
    const QJsonArray focused = desktop.FocusedNodes(pid);
    const QStringList items = Names(focused, QStringLiteral("menu item"));
    // Down walks the items that apply (the clipboard is empty, all is selected: no paste, no
    // select all).
    for (const QString& item : {QStringLiteral("撤消(U)"), QStringLiteral("剪切(T)"),
                                QStringLiteral("复制(C)"), QStringLiteral("删除")})
        QVERIFY2(items.contains(item), qPrintable(items.join(u'|')));
    QVERIFY2(!items.contains(QStringLiteral("Delete")), qPrintable(items.join(u'|')));
    desktop.Xdo({QStringLiteral("key"), QStringLiteral("Escape")});
    QTest::qWait(300);
    QVERIFY(desktop.WindowVisible(LoginDialogName));

    // The login dialog keeps its rule: only its buttons end it, not Escape nor the window
    // manager's close.
    desktop.Key(login, QStringLiteral("Escape"));
    desktop.WmClose(login);
    QTest::qWait(700);
    QVERIFY(desktop.WindowVisible(LoginDialogName));
    QCOMPARE(app->state(), QProcess::Running);
    QCOMPARE(Terminate(app), 0);
}

void TestE2eAccessibility::aboutDialog() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QVERIFY2(desktop.StartAccessibility(), qPrintable(desktop.Error()));
    QProcess* app = nullptr;
    const qulonglong main = StartAndLogIn(desktop, app);
    QVERIFY(main);
    const qint64 pid = app->processId();
    desktop.ClickAt(main, kAboutButton.x(), kAboutButton.y());
    const qulonglong about = desktop.WaitWindow(kAboutName);
    QVERIFY(about);
    QTest::qWait(700);
    const QString linkName = QStringLiteral("Vostrel网(127.0.0.1:%1)").arg(desktop.ServicePort());
    QJsonArray tree = desktop.AccessibleTree(pid);
    QVERIFY2(IsUsableLink(tree, linkName), Dump(tree).constData());
    QVERIFY(Focused(tree, QStringLiteral("push button"), QStringLiteral("确定")));
    // Tab from OK to the link; Enter there opens the site and leaves the dialog open.
    desktop.Key(about, QStringLiteral("Tab"));
    QTest::qWait(500);
    tree = desktop.AccessibleTree(pid);
    QVERIFY2(Focused(tree, QStringLiteral("link"), linkName), Dump(tree).constData());
    desktop.Screenshot(QStringLiteral("about-link-focused"), about);
    desktop.Key(about, QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(desktop.OpenedUrls(),
                              QStringList{desktop.ServiceUrl(QStringLiteral("/"))}, 5000);
    QVERIFY(desktop.WindowVisible(kAboutName));
    // Tab back to OK, Space ends the dialog.
    desktop.Key(about, QStringLiteral("Tab space"));
    QVERIFY(desktop.WaitNoWindow(kAboutName));
    QCOMPARE(desktop.OpenedUrls().size(), 1);
    QCOMPARE(Terminate(app), 0);
}

QTEST_GUILESS_MAIN(TestE2eAccessibility)
#include "tst_e2e_accessibility.moc"
