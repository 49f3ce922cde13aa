/*
 * Qt Test cases that drive the main window on a display without a tray host: toolbar, status
 * panels, gauge, tray menu, notices and the late start of the web view. Qt runs a private slot
 * once for each row of the slot of the same name ending in _data, and the row's columns are
 * fetched by name. Controls are found by object name, so the strings here must match the names the
 * window gives its children. Where a test needs the window on the screen, it calls FormCreate,
 * then show, then waits for the window to be exposed or active. Links that would go to the desktop
 * are caught by a recorder registered as URL handler.
 */
#include "app/Look.h"
#include "app/MainNotices.h"
#include "app/MainTray.h"
#include "app/UnitAbout.h"
#include "app/UnitSysSet.h"
#include "app/VstClientMain.h"
#include "notices/NoticePopup.h"
#include "platform/qt/DesktopNotices.h"
#include "platform/qt/FirstPaint.h"
#include "platform/qt/HtmlPopup.h"

#include "tests/support/UrlRecorder.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWebEngineView>

// A control of the window by its name; null where it is not made (yet).
template <typename T> T* Control(const QObject& window, const char* name) {
    // The search goes down the whole tree and needs both the name and the class T to match, so a
    // control of that name but of another class also gives null. Callers that dereference the
    // result at once crash instead of failing a check if a name changes.
    return window.findChild<T*>(QLatin1String(name));
}

// Tests that need the window build their own on the stack, so no widget state passes from one to
// the next. URL handlers, environment variables and the style sheet belong to the whole process
// and have to be put back by the slot that sets them.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void toolbar_data();
    void toolbar();
    void topUpIsNeverShown();
    void statusBar();
    void cutOffPanelTextShowsAsHint_data();
    void cutOffPanelTextShowsAsHint();
    void trayIcon();
    void progress_data();
    void progress();
    void gaugeFollowsProgress();
    void closeWithoutExitKeepsRunning();
    void exitCloses();
    void rightButtonNeverReachesTheBrowser();
    void homeLinkClickAndDoubleClick();
    void homeLinkByKeyboardAndAsALink_data();
    void homeLinkByKeyboardAndAsALink();
    void trayMenuOnASingleClick_data();
    void trayMenuOnASingleClick();
    void activationTokenOnceShownAgain();
    void scaleOutOfDate_data();
    void scaleOutOfDate();
    void settingsAndAboutOpenTheirDialogs_data();
    void settingsAndAboutOpenTheirDialogs();
    void noticeRollsUpInThePopup();
    void popupLinksGoOnlyToTheWeb_data();
    void popupLinksGoOnlyToTheWeb();
    void desktopNoticeOpensThePopupsLink_data();
    void desktopNoticeOpensThePopupsLink();
    void browserStartsWhenFirstNeeded_data();
    void browserStartsWhenFirstNeeded();
    void greyedPushButtonLooksGreyed();
};

void TestMainWindow::toolbar_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    // An empty hint is compared as well: a tooltip given to this button makes the row fail.
    QTest::newRow("back") << "btgoback" << QStringLiteral("后退") << QString();
    QTest::newRow("study") << "btstudy" << QStringLiteral("我的课程")
                           << QStringLiteral("进入我的课程栏目");
    QTest::newRow("account") << "btmyvst" << QStringLiteral("我的Vostrel网") << QString();
    QTest::newRow("books") << "btbuyjc" << QStringLiteral("购买教材") << QString();
    QTest::newRow("courses") << "btbuykc" << QStringLiteral("购买课程") << QString();
    QTest::newRow("friends") << "bttuijian" << QStringLiteral("推荐有礼") << QString();
    QTest::newRow("settings") << "btnsysset" << QStringLiteral("设置")
                              << QStringLiteral("设置系统属性");
    QTest::newRow("about") << "btabout" << QStringLiteral("关于") << QStringLiteral("关于");
    QTest::newRow("relogin") << "btrelogin" << QStringLiteral("重新登录")
                             << QStringLiteral("重新登录");
    QTest::newRow("exit") << "btexit" << QStringLiteral("退出") << QStringLiteral("退出系统");
}

void TestMainWindow::toolbar() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    Tfrmvstclientmain window;
    auto* button = window.findChild<QToolButton*>(name);
    // A failed check returns from the slot, so the pointer can be used below without another test.
    QVERIFY(button);
    QCOMPARE(button->text(), caption);
    QCOMPARE(button->toolTip(), hint);
    QCOMPARE(button->iconSize(), QSize(24, 24));
    QVERIFY(!button->icon().isNull());
    // The window is never shown in this test, so the height of 41 has to be there straight after
    // construction.
    QCOMPARE(Control<QToolBar>(window, "bsSkinToolBar1")->height(), 41);
}

void TestMainWindow::topUpIsNeverShown() {
    Tfrmvstclientmain window;
    window.FormCreate();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Before its window is shown a widget reports itself as not visible in any case, so this check
    // only means something after the wait above.
    QVERIFY(!Control<QToolButton>(window, "btchongzhi")->isVisible());
    QCOMPARE(Control<QToolButton>(window, "btchongzhi")->text(), QStringLiteral("充值"));
    // The buttons after it are laid out as if it did not exist.
    auto* study = window.findChild<QToolButton*>(QStringLiteral("btstudy"));
    QVERIFY(study->isVisible());
}

void TestMainWindow::statusBar() {
    Tfrmvstclientmain window;
    // PanelText gives the full text, while text() may be shortened to the panel's width. Comparing
    // the full text keeps the check independent of the fonts installed.
    QCOMPARE(Control<TStatusPanel>(window, "lbusername")->PanelText(), QStringLiteral("账号："));
    QCOMPARE(Control<TStatusPanel>(window, "lbloginstate")->PanelText(),
             QStringLiteral("登录状态"));
    QCOMPARE(Control<TStatusPanel>(window, "lbloginstate")->width(), 135);
    QCOMPARE(Control<QProgressBar>(window, "ProgressBar1")->width(), 189);
    // The idle gauge rests at 1, not 0, which is also the value ProgressFor gives when there is
    // nothing to show.
    QCOMPARE(Control<QProgressBar>(window, "ProgressBar1")->value(), 1);
    QVERIFY(!Control<QProgressBar>(window, "ProgressBar1")->isTextVisible());
    QCOMPARE(Control<TStatusPanel>(window, "lblinkvst")->PanelText(),
             QStringLiteral("打开Vostrel网主页"));
    QCOMPARE(Control<TStatusPanel>(window, "lblinkvst")->toolTip(),
             QStringLiteral("进入Vostrel网官方主页"));
    // What was set has to come back unchanged, whether or not the panel is wide enough to show it.
    window.SetLoginStatePanel(QStringLiteral("登录状态：连接断开"));
    QCOMPARE(window.LoginStatePanel(), QStringLiteral("登录状态：连接断开"));
}

void TestMainWindow::cutOffPanelTextShowsAsHint_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("expected");
    const QString name = QStringLiteral("账号：a-rather-long-learner-name-2027");
    // The sample text fits into 600 pixels and is cut at 60. The two widths lie on either side of
    // the 100 by which the test tells the cases apart.
    QTest::newRow("fits: no hint") << 600 << QString() << QString();
    QTest::newRow("cut off: the full text") << 60 << QString() << name;
    QTest::newRow("own hint, fits") << 600 << QStringLiteral("hint") << QStringLiteral("hint");
    // A hint set by the program wins over the full text, even when the text is cut.
    QTest::newRow("own hint, cut off") << 60 << QStringLiteral("hint") << QStringLiteral("hint");
}

void TestMainWindow::cutOffPanelTextShowsAsHint() {
    QFETCH(int, width);
    QFETCH(QString, hint);
    QFETCH(QString, expected);
    // The panel stands alone as a window of its own, so its width is what the row says and no
    // status bar layout changes it.
    TStatusPanel panel;
    panel.resize(width, 20);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // The hint goes in before the text, so it is already known when the panel first has to choose
    // its tooltip. Rows without a hint never call SetHint at all.
    if (!hint.isEmpty())
        panel.SetHint(hint);
    panel.SetPanelText(QStringLiteral("账号：a-rather-long-learner-name-2027"));
    // Both sides are true or false: at 60 the displayed text must differ from the full one, at 600
    // it must be the same.
    QCOMPARE(panel.text() != panel.PanelText(), width < 100);
    QCOMPARE(panel.toolTip(), expected);
    // The panel widening follows at once.
    panel.resize(600, 20);
    // A top-level window may get its new size a little later, so the width is polled before the
    // tooltip is read. In the row "cut off: the full text" the tooltip was the whole name at 60
    // and must be empty again at 600; a hint of the panel's own stays.
    QTRY_COMPARE(panel.width(), 600);
    QCOMPARE(panel.toolTip(), hint);
}

void TestMainWindow::trayIcon() {
    Tfrmvstclientmain window;
    QCOMPARE(TMainTray::Hint(), QStringLiteral("双击显示主窗口\r\n【Vostrel】"));
    // The menu exists from the window's construction on, with or without an icon in a tray.
    QMenu* menu = &window.Tray().Menu();
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("显示主窗口"));
    QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("退出"));

    // The tray and the window show the icon the install puts into the icon theme, at every
    // size it has.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // The path is joined from a compile-time literal, so the source tree has to be present
        // when the test runs. For size 48 the file is vostrel-48.png.
        const QImage installed(
            QStringLiteral(VOSTREL_SOURCE_DIR "/packaging/icons/vostrel-%1.png").arg(size));
        // A missing or unreadable file loads as a null image; the message then tells which size it
        // was.
        QVERIFY2(!installed.isNull(), qPrintable(QString::number(size)));
        // Pixmaps hold premultiplied pixels: compare in that form.
        const auto form = QImage::Format_ARGB32_Premultiplied;
        const QImage expected = installed.convertToFormat(form);
        // Image equality covers size and pixels. A size the icon does not hold comes back scaled
        // from another one or smaller than asked for, and so fails here.
        const QImage tray = TMainTray::Image().pixmap(size).toImage().convertToFormat(form);
        const QImage own = window.windowIcon().pixmap(size).toImage().convertToFormat(form);
        QCOMPARE(tray, expected);
        QCOMPARE(own, expected);
    }
    // No tray host here: no icon, and the window minimises instead of hiding.
    QVERIFY(!window.Tray().Icon());
    QVERIFY(!window.Tray().Shown());
}

void TestMainWindow::progress_data() {
    QTest::addColumn<qint64>("progress");
    QTest::addColumn<qint64>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("text");
    // 50 * 100 / 200 = 25 percent, shown with the loading text.
    QTest::newRow("half of 200") << qint64(50) << qint64(200) << 25 << true;
    QTest::newRow("nothing yet") << qint64(0) << qint64(100) << 1 << false;
    // Taken as a percentage this would be 100, but a maximum of 1 counts as nothing to show and
    // gives the idle state.
    QTest::newRow("maximum 1") << qint64(1) << qint64(1) << 1 << false;
    // A negative progress stands for the end of loading and puts the gauge back to idle.
    QTest::newRow("finished") << qint64(-1) << qint64(100) << 1 << false;
    // 2 * 100 / 3 is 66.67, and the gauge takes 66: the result is cut, not rounded.
    QTest::newRow("remainder dropped") << qint64(2) << qint64(3) << 66 << true;
    // Both values are above 2147483647, the largest signed 32-bit number, and multiplying by 100
    // makes them larger still. The result of 75 is only reached if the whole calculation stays in
    // 64 bits.
    QTest::newRow("no 32-bit overflow")
        << qint64(3000000000LL) << qint64(4000000000LL) << 75 << true;
    QTest::newRow("done") << qint64(100) << qint64(100) << 100 << true;
}

void TestMainWindow::progress() {
    QFETCH(qint64, progress);
    QFETCH(qint64, maximum);
    QFETCH(int, value);
    QFETCH(bool, text);
    // ProgressFor works on numbers alone, so no window is needed; gaugeFollowsProgress checks that
    // its result arrives in the control.
    const TProgressShown shown = ProgressFor(progress, maximum);
    QCOMPARE(shown.Value, value);
    QCOMPARE(shown.Text, text ? QStringLiteral("加载中...") : QString());
}

void TestMainWindow::gaugeFollowsProgress() {
    Tfrmvstclientmain window;
    // The handler is called directly, as this window has not made a browser that could report
    // progress.
    window.WebBrowser1ProgressChange(50, 200);
    QCOMPARE(Control<QProgressBar>(window, "ProgressBar1")->value(), 25);
    QVERIFY(Control<QProgressBar>(window, "ProgressBar1")->isTextVisible());
    QCOMPARE(Control<QProgressBar>(window, "ProgressBar1")->format(), QStringLiteral("加载中..."));
    // A maximum of 0 must not be divided by. The gauge falls back to 1 and loses the text the call
    // before had put on it.
    window.WebBrowser1ProgressChange(0, 0);
    QCOMPARE(Control<QProgressBar>(window, "ProgressBar1")->value(), 1);
    QVERIFY(!Control<QProgressBar>(window, "ProgressBar1")->isTextVisible());
}

// Without a tray (the offscreen platform has none) a close request must not hide the window
// where nobody can get it back: it minimises, and the program goes on.
void TestMainWindow::closeWithoutExitKeepsRunning() {
    Tfrmvstclientmain window;
    window.FormCreate();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!window.Tray().Shown());
    // close() returns whether the window was closed; false means the close event was refused.
    QVERIFY(!window.close());
    // CanExit stays 0, so a close request is not taken for the wish to leave the program;
    // exitCloses expects 1 after the exit button.
    QCOMPARE(window.CanExit(), 0);
    QVERIFY(window.isVisible()); // minimised at most, never hidden
}

void TestMainWindow::exitCloses() {
    Tfrmvstclientmain window;
    window.FormCreate();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The handler of the exit button is called directly. Unlike a plain close() it leaves CanExit
    // at 1, and the window really goes away.
    window.btexitClick();
    QCOMPARE(window.CanExit(), 1);
    QVERIFY(!window.isVisible());
    QVERIFY(!window.Tray().Shown());
}

void TestMainWindow::rightButtonNeverReachesTheBrowser() {
    Tfrmvstclientmain window;
    window.FormCreate();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A plain child stands for the widgets a web view creates inside itself to take the mouse
    // input. The view exists here because the window has been shown, and it owns the child.
    auto* inner = new QWidget(Control<QWebEngineView>(window, "WebBrowser1"));
    const QPointF at(5, 5);
    // The events are built by hand and given straight to the filter, so its return value can be
    // checked: true means the event goes no further, false lets it through.
    QMouseEvent right(QEvent::MouseButtonPress, at, at, Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QMouseEvent left(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    // The application-wide filter eats the right button for the browser and anything in it.
    QVERIFY(window.eventFilter(inner, &right));
    QVERIFY(window.eventFilter(Control<QWebEngineView>(window, "WebBrowser1"), &right));
    QVERIFY(!window.eventFilter(inner, &left));
    // Outside the browser the right button passes, so other controls keep their own handling of
    // it.
    QVERIFY(!window.eventFilter(Control<QToolBar>(window, "bsSkinToolBar1"), &right));
}

// A double click is one click and one double click: the page opens twice, not three times.
void TestMainWindow::homeLinkClickAndDoubleClick() {
    Tfrmvstclientmain window;
    window.FormCreate();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    int clicks = 0, doubles = 0;
    // The test listens to the panel's own signals, which separates the panel's counting of clicks
    // from whatever the window does with them.
    connect(Control<TStatusPanel>(window, "lblinkvst"), &TStatusPanel::Clicked, this,
            [&] { ++clicks; });
    connect(Control<TStatusPanel>(window, "lblinkvst"), &TStatusPanel::DoubleClicked, this,
            [&] { ++doubles; });
    const QPoint at = Control<TStatusPanel>(window, "lblinkvst")->rect().center();
    QTest::mouseClick(Control<TStatusPanel>(window, "lblinkvst"), Qt::LeftButton, {}, at);
    QCOMPARE(clicks, 1);
    // What the windowing system delivers for a double click.
    const auto send = [&](QEvent::Type type) {
        // The buttons argument is the state after the event, hence none on a release. sendEvent
        // delivers at once, so no double-click time plays a part in the result.
        QMouseEvent event(
            type, QPointF(at), Control<TStatusPanel>(window, "lblinkvst")->mapToGlobal(QPointF(at)),
            Qt::LeftButton, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(Control<TStatusPanel>(window, "lblinkvst"), &event);
    };
    // The first press and release take clicks from 1 to 2, the double-click event takes doubles to
    // 1, and the release that ends it must not count as a third click.
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    send(QEvent::MouseButtonDblClick);
    send(QEvent::MouseButtonRelease);
    QCOMPARE(doubles, 1);
    QCOMPARE(clicks, 2);
    // A double click must leave nothing behind in the panel that swallows the next ordinary click.
    QTest::mouseClick(Control<TStatusPanel>(window, "lblinkvst"), Qt::LeftButton, {}, at);
    QCOMPARE(clicks, 3);
}

// Like the dialogs' links: Tab reaches it, Enter and Space open it (with a modifier they do
// not), a screen reader sees a link named by its whole text that it can press; a click leaves
// the focus where it was.
void TestMainWindow::homeLinkByKeyboardAndAsALink_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("opens");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << 1;
    // Keys of the number pad carry KeypadModifier by themselves. It must not be treated like Ctrl,
    // or this Enter would open nothing.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << 1;
    QTest::newRow("ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0;
    QTest::newRow("a letter") << int(Qt::Key_A) << int(Qt::NoModifier) << 0;
}

void TestMainWindow::homeLinkByKeyboardAndAsALink() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, opens);
    Tfrmvstclientmain window;
    window.FormCreate();
    window.show();
    // Waits for the window to be active and not just exposed, since only the active window has
    // keyboard focus.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* link = Control<TStatusPanel>(window, "lblinkvst");
    QVERIFY(link);
    int clicks = 0;
    connect(link, &TStatusPanel::Clicked, this, [&] { ++clicks; });

    // Tab from the last control before it in the chain that Tab stops at.
    QWidget* before = nullptr;
    // The focus chain is a ring, so the walk starts after the window and ends at the link. Each
    // fitting widget overwrites the one before, which leaves the nearest one ahead of the link.
    for (QWidget* w = window.nextInFocusChain(); w && w != link; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(&window) && w->isEnabled() &&
            !w->isAncestorOf(link))
            before = w;
    QVERIFY(before);
    before->setFocus(Qt::TabFocusReason);
    // Focus may settle only after some events have been handled, so it is polled instead of read
    // once.
    QTRY_VERIFY(before->hasFocus());
    QTest::keyClick(before, Qt::Key_Tab);
    // If the focus went elsewhere, the message names the class of the widget that got it.
    QTRY_VERIFY2(link->hasFocus(), QApplication::focusWidget()
                                       ? QApplication::focusWidget()->metaObject()->className()
                                       : "nothing");
    QTest::keyClick(link, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(clicks, opens);

    // The screen reader's view: a link, named, pressable.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(link);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Link);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("打开Vostrel网主页"));
    QVERIFY(accessible->state().focusable);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Pressing works in each row, whatever the key did. For ctrl+Enter clicks goes 0, 1, 2 over
    // the key, this action and the mouse click; for Enter it goes 1, 2, 3.
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(clicks, opens + 1);

    // A click opens it and leaves the focus where the learner was.
    before->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    QCOMPARE(clicks, opens + 2);
    QVERIFY(before->hasFocus());
}

// A single click opens our menu at the click only where windows can be placed; on Wayland the
// host's own menu is the menu (ours would be a window of its own there).
void TestMainWindow::trayMenuOnASingleClick_data() {
    QTest::addColumn<bool>("windowsCanBePlaced");
    QTest::addColumn<int>("place");
    QTest::newRow("X11") << true << int(TTrayMenuPlace::tmAtClick);
    QTest::newRow("Wayland") << false << int(TTrayMenuPlace::tmHostMenu);
}

void TestMainWindow::trayMenuOnASingleClick() {
    QFETCH(bool, windowsCanBePlaced);
    QFETCH(int, place);
    // The choice is a plain function of one flag, so the Wayland row can be checked without
    // running on Wayland.
    QCOMPARE(int(TrayMenuPlaceForClick(windowsCanBePlaced)), place);
    // Here (windows can be placed) a click's menu opens once the double-click time is over.
    if (!windowsCanBePlaced)
        return;
    Tfrmvstclientmain window;
    window.FormCreate();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Trigger is how Qt reports a single click on a tray icon. It is sent by hand, as there is no
    // icon to click.
    window.Tray().TrayIcon1Activated(QSystemTrayIcon::Trigger);
    // The menu must not open at once: a second click may still follow and make it a double click,
    // which shows the main window.
    QVERIFY(!window.Tray().Menu().isVisible());
    // The polling goes on for up to five seconds by default, well past a usual double-click time.
    QTRY_VERIFY(window.Tray().Menu().isVisible());
    window.Tray().Menu().hide();
}

// Shown anew for a second start (as on Wayland), the window hands the compositor the later
// start's token only once it is painted again: an unmapped surface gets no focus.
void TestMainWindow::activationTokenOnceShownAgain() {
    Tfrmvstclientmain window;
    window.FormCreate();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A token inherited from the session that runs the tests would make the check below fail, or
    // pass for the wrong reason.
    qunsetenv("XDG_ACTIVATION_TOKEN");
    // The guard also runs when a check fails and returns early, so the token does not reach later
    // tests.
    const auto unset = qScopeGuard([] { qunsetenv("XDG_ACTIVATION_TOKEN"); });
    window.ShowAnewAndActivate(QStringLiteral("token-of-the-second-start"));
    QVERIFY(window.isVisible());
    // Nothing has been painted between the call and this line, as no events were handled. A token
    // set already here would have been handed over too early.
    QVERIFY(!qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
    // Polling runs the event loop, which lets the window paint and then set the token.
    QTRY_COMPARE(qgetenv("XDG_ACTIVATION_TOKEN"), QByteArray("token-of-the-second-start"));
    QVERIFY(!window.isMinimized());
}

// The window is shown anew exactly when it draws at another scale than its screen's.
void TestMainWindow::scaleOutOfDate_data() {
    QTest::addColumn<qreal>("window");
    QTest::addColumn<qreal>("screen");
    QTest::addColumn<bool>("outOfDate");
    QTest::newRow("same") << 1.0 << 1.0 << false;
    QTest::newRow("1 to 2") << 1.0 << 2.0 << true;
    QTest::newRow("2 to 1") << 2.0 << 1.0 << true;
    // Any difference counts, not only whole steps: 1.0 against 1.25 is out of date.
    QTest::newRow("fractional") << 1.0 << 1.25 << true;
    QTest::newRow("same fractional") << 1.5 << 1.5 << false;
    // A ratio of 0 means the screen gave none. Treating it as a difference would show the window
    // anew for no reason.
    QTest::newRow("no screen ratio") << 1.0 << 0.0 << false;
}

void TestMainWindow::scaleOutOfDate() {
    QFETCH(qreal, window);
    QFETCH(qreal, screen);
    QFETCH(bool, outOfDate);
    QCOMPARE(ScaleOutOfDate(window, screen), outOfDate);
}

void TestMainWindow::settingsAndAboutOpenTheirDialogs_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("dialogClass");
    // The class name is compared with the one in the dialog's meta object, so renaming the class
    // means changing this row.
    QTest::newRow("settings") << "btnsysset"
                              << "TFrmSysSet";
    QTest::newRow("about") << "btabout"
                           << "TFrmAbout";
}

void TestMainWindow::settingsAndAboutOpenTheirDialogs() {
    QFETCH(QString, button);
    QFETCH(QString, dialogClass);
    Tfrmvstclientmain window;
    window.FormCreate();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* toolButton = window.findChild<QToolButton*>(button);
    QVERIFY(toolButton->isEnabled());
    QString seen;
    bool modal = false;
    bool ownerless = false;
    // The timer has to be started before the click, because the click does not return while the
    // modal dialog runs. It fires inside the dialog's own event loop, and the locals it refers to
    // are still alive there.
    QTimer::singleShot(300, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // The facts are copied out while the dialog lives. If none was up, seen stays empty and
        // the comparison after the click fails.
        seen = QString::fromLatin1(dialog->metaObject()->className());
        modal = dialog->isModal();
        ownerless = dialog->parentWidget() == nullptr;
        // Pressing OK ends the dialog and thereby lets mouseClick return.
        dialog->findChild<QPushButton*>(QStringLiteral("btok"))->click();
    });
    QTest::mouseClick(toolButton, Qt::LeftButton);
    // The click returns once the dialog has ended; it is freed then.
    QCOMPARE(seen, dialogClass);
    QVERIFY(modal);
    QVERIFY(ownerless);
    QVERIFY(!QApplication::activeModalWidget());
    // A dialog that was merely hidden would still be among the top-level widgets, so this tells
    // closing from freeing.
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<TFrmSysSet*>(widget) && !qobject_cast<TFrmAbout*>(widget));
}

void TestMainWindow::noticeRollsUpInThePopup() {
    Tfrmvstclientmain window;
    // The pop-up is there, hidden, as soon as the window is constructed; FormCreate is not needed
    // for it.
    THtmlPopup* popup = &window.Notices().Popup();
    QVERIFY(popup);
    QVERIFY(!popup->isVisible());
    QCOMPARE(popup->PopupWidth, 250);
    QCOMPARE(popup->PopupHeight, 180);
    QCOMPARE(popup->BorderSize, 1);
    QCOMPARE(popup->MarginX, 8);
    QCOMPARE(popup->MarginY, 4);
    QCOMPARE(popup->ShadeSteps, 40);
    QCOMPARE(popup->ShadeFrom, QColor(166, 202, 240));
    QCOMPARE(popup->ShadeTo, QColor(Qt::white));
    QCOMPARE(popup->RollUpSpace, 3);
    QCOMPARE(popup->TextFont.pixelSize(), 12);
    const QString title = QStringLiteral("<B>新</B>课程");
    const QString content = QStringLiteral("详情");
    const QString url = QStringLiteral("http://www.vostrel.invalid/n/1");
    const TNotice notice{"N-1", title, content, url};
    window.Notices().ShowEventPopup(notice);
    QVERIFY(popup->isVisible());
    QCOMPARE(popup->Text, EventPopupLines(notice));
    // The title has bold tags around its first character. Plain text without them shows that the
    // markup was interpreted and not displayed.
    QVERIFY(popup->Document().toPlainText().contains(QStringLiteral("新课程")));
    // A newer notice replaces the one on screen.
    const TNotice second{"N-2", QStringLiteral("第二条"), {}, {}};
    window.Notices().ShowEventPopup(second);
    QCOMPARE(popup->Text, EventPopupLines(second));
    // The pop-up moves while it rolls up, so its position is final only once RollingUp turns
    // false.
    QTRY_VERIFY(!popup->RollingUp());
    // The expected place is worked out from the current work area and the 250 by 180 size checked
    // above, so it holds for any screen size.
    QCOMPARE(popup->pos(), PlanRollUp(THtmlPopup::WorkArea(), QSize(250, 180)).Final);
}

void TestMainWindow::popupLinksGoOnlyToTheWeb_data() {
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("opened"); // empty: nothing reaches the desktop
    QTest::newRow("the notice's link") << QStringLiteral("http://www.vostrel.invalid/n/1")
                                       << QStringLiteral("http://www.vostrel.invalid/n/1");
    QTest::newRow("https") << QStringLiteral("https://www.vostrel.invalid/")
                           << QStringLiteral("https://www.vostrel.invalid/");
    QTest::newRow("close") << QStringLiteral("close") << QString();
    // A notice comes from outside the program, so a link to a local file must not be passed on to
    // the desktop.
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << QString();
    QTest::newRow("custom scheme") << QStringLiteral("vostrel-x://run") << QString();
    // Without a scheme it is no web address, and it must not be resolved to a file either.
    QTest::newRow("relative name") << QStringLiteral("setup.sh") << QString();
}

void TestMainWindow::popupLinksGoOnlyToTheWeb() {
    QFETCH(QString, href);
    QFETCH(QString, opened);
    TUrlRecorder desktop;
    const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"),
                              QStringLiteral("file"), QStringLiteral("vostrel-x")};
    // The schemes that must not open get a handler too: if one were opened by mistake, it would be
    // recorded and counted instead of starting something on the machine.
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &desktop, "Open");
    Tfrmvstclientmain window;
    window.Notices().ShowEventPopup({"N", QStringLiteral("T"), QStringLiteral("C"), href});
    QVERIFY(window.Notices().Popup().isVisible());
    // The click as the pop-up reports it.
    emit window.Notices().Popup().AnchorClicked(&window.Notices().Popup(), href);
    // The handlers apply to the whole process, so they go before the results are checked, as a
    // failing check leaves the slot at once.
    for (const QString& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
    // The pop-up closes for every row, also when the link is refused.
    QVERIFY(!window.Notices().Popup().isVisible());
    QCOMPARE(desktop.Urls.size(), opened.isEmpty() ? 0 : 1);
    if (!opened.isEmpty())
        QCOMPARE(desktop.Urls.first(), QUrl(opened));
}

// The desktop notice offers the link the pop-up's link line offers, as the pop-up reads it, and
// its action opens exactly that; without content there is no link line, so no action, and an
// action sent anyway opens nothing.
void TestMainWindow::desktopNoticeOpensThePopupsLink_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("link");   // the action's link; empty: no action
    QTest::addColumn<QString>("opened"); // empty: nothing reaches the desktop
    const QString web = QStringLiteral("http://www.vostrel.invalid/n/1");
    QTest::newRow("web link") << QStringLiteral("详情") << web << web << web;
    // The link is read as HTML, so &amp;amp; becomes a plain ampersand in the offered link as well
    // as in the opened one.
    QTest::newRow("entity in the link")
        << QStringLiteral("详情") << QStringLiteral("http://www.vostrel.invalid/n?a=1&amp;b=2")
        << QStringLiteral("http://www.vostrel.invalid/n?a=1&b=2")
        << QStringLiteral("http://www.vostrel.invalid/n?a=1&b=2");
    // The offered link keeps its blanks; they are dropped only when it is opened.
    QTest::newRow("blanks around the link")
        << QStringLiteral("详情") << QStringLiteral(" ") + web + QStringLiteral(" ")
        << QStringLiteral(" ") + web + QStringLiteral(" ") << web;
    QTest::newRow("no content") << QString() << web << QString() << QString();
    QTest::newRow("content of blanks") << QStringLiteral(" \t ") << web << QString() << QString();
    // Tags alone give no visible text, so this content counts as empty and no link is offered.
    QTest::newRow("content without text")
        << QStringLiteral("<b></b>") << web << QString() << QString();
    QTest::newRow("no link") << QStringLiteral("详情") << QString() << QString() << QString();
    // The action is offered, as the pop-up has a link line here, but pressing it opens nothing.
    QTest::newRow("not a web link")
        << QStringLiteral("详情") << QStringLiteral("file:///etc/passwd")
        << QStringLiteral("file:///etc/passwd") << QString();
}

void TestMainWindow::desktopNoticeOpensThePopupsLink() {
    QFETCH(QString, content);
    QFETCH(QString, url);
    QFETCH(QString, link);
    QFETCH(QString, opened);
    const TNotice notice{"N", QStringLiteral("<B>限时</B>优惠"), content, url};
    const TDesktopNotice shown = DesktopNoticeOf(notice);
    QCOMPARE(shown.Title, QStringLiteral("限时优惠"));
    QCOMPARE(shown.Link, link);
    QCOMPARE(shown.ActionLabel, link.isEmpty() ? QString() : QStringLiteral("打开链接"));
    // The third of the pop-up's lines, index 2, holds the link. value() gives an empty string when
    // there are fewer lines, which matches a notice without an action.
    QCOMPARE(shown.Link, PopupLink(EventPopupLines(notice).value(2)));

    TUrlRecorder desktop;
    const QStringList schemes{QStringLiteral("http"), QStringLiteral("file")};
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &desktop, "Open");
    Tfrmvstclientmain window;
    // ActionInvoked carries no argument, so the link that opens has to come from the notice shown
    // here.
    window.Notices().ShowDesktopNotice(notice);
    // The learner's click on the action, as the service reports it.
    emit window.Notices().DesktopNotices().ActionInvoked();
    for (const QString& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
    // Comparing the whole list checks the address and also that it was opened only once.
    QCOMPARE(desktop.Urls, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
}

void TestMainWindow::browserStartsWhenFirstNeeded_data() {
    QTest::addColumn<QString>("need");
    QTest::newRow("navigating") << "navigate";
    QTest::newRow("going back") << "back";
    QTest::newRow("showing the window") << "show";
    QTest::newRow("a dialog on the screen") << "dialog";
}

// The web engine starts late: not with the window, but for the first navigation, going back,
// the window's showing, or once a dialog over it has been painted.
void TestMainWindow::browserStartsWhenFirstNeeded() {
    QFETCH(QString, need);
    Tfrmvstclientmain window;
    window.FormCreate();
    // The frame that will hold the browser is there from the start, while the browser itself is
    // not.
    QVERIFY(!Control<QWebEngineView>(window, "WebBrowser1"));
    QVERIFY(window.findChild<QFrame*>(QStringLiteral("bsSkinPanel2")));
    // A data address carries its page within itself, so the test needs no network.
    const QUrl page(QStringLiteral("data:text/html,<title>x</title>"));
    if (need == QLatin1String("navigate")) {
        window.Navigate(page.toString());
        QVERIFY(Control<QWebEngineView>(window, "WebBrowser1"));
        // The address is compared straight after the call, so the new browser has to take it at
        // once, not when a page has loaded.
        QCOMPARE(Control<QWebEngineView>(window, "WebBrowser1")->url(), page);
    } else if (need == QLatin1String("back")) {
        // There is no history to go back in; asking for it is enough to make the browser.
        window.btgobackClick();
        QVERIFY(Control<QWebEngineView>(window, "WebBrowser1"));
    } else if (need == QLatin1String("show")) {
        window.show();
        QVERIFY(Control<QWebEngineView>(window, "WebBrowser1"));
    } else {
        QDialog dialog;
        AfterFirstPaint(&dialog, &window, [&window] { window.EnsureBrowser(); });
        // Handling the pending events must not start the browser, as the dialog has not been
        // painted. Only its show() further down brings the first paint and with it the call.
        QCoreApplication::processEvents();
        QVERIFY(!Control<QWebEngineView>(window, "WebBrowser1"));
        dialog.show();
        QTRY_VERIFY(Control<QWebEngineView>(window, "WebBrowser1"));
    }
    // Whichever way it was started, the browser has to sit in the same frame.
    QCOMPARE(Control<QWebEngineView>(window, "WebBrowser1")->parentWidget(),
             window.findChild<QFrame*>("bsSkinPanel2"));
    // Asking again keeps the same browser.
    QWebEngineView* first = Control<QWebEngineView>(window, "WebBrowser1");
    // A second browser would lose the page and history of the first, so EnsureBrowser must do
    // nothing once there is one.
    window.EnsureBrowser();
    QCOMPARE(Control<QWebEngineView>(window, "WebBrowser1"), first);
}

// A push button that takes no input (the login button while the login runs) looks so in the
// program's look.
void TestMainWindow::greyedPushButtonLooksGreyed() {
    ApplyVostrelLook(*qApp);
    // The look is applied to the whole application, so it is taken off again even if a check
    // fails.
    const auto plain = qScopeGuard([] { qApp->setStyleSheet({}); });
    QWidget holder;
    auto* button = new QPushButton(QStringLiteral("登录"), &holder);
    // Without this a focus frame could be drawn on the enabled button only, and the images would
    // differ although nothing was greyed.
    button->setFocusPolicy(Qt::NoFocus);
    button->resize(75, 25);
    // grab() renders the button into a pixmap, so the holder need not be shown.
    const QImage enabled = button->grab().toImage();
    button->setEnabled(false);
    const QImage greyed = button->grab().toImage();
    // Equal sizes make sure that the difference found next lies in the pixels.
    QCOMPARE(greyed.size(), enabled.size());
    QVERIFY(greyed != enabled);
}

int main(int argc, char** argv) {
    // Qt reads this attribute when the application object is created, and the web engine needs
    // shared contexts to be started later than that. This early setup is why main is written out
    // instead of using QTEST_MAIN.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The settings dialog's OK writes the autostart entry: into a scratch folder.
    QTemporaryDir configHome;
    // Set before the application object exists, so that no path is worked out from the real
    // settings folder. The folder is removed when main ends.
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    QApplication app(argc, argv);
    TestMainWindow test;
    // qExec returns the number of failed tests, so the exit status is 0 only if all passed.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mainwindow.moc"
