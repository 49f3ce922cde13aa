#include "app/VstClientMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWebEngineView>

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void toolbar_data();
    void toolbar();
    void topUpIsNeverShown();
    void statusBar();
    void trayIcon();
    void progress_data();
    void progress();
    void gaugeFollowsProgress();
    void closeWithoutExitKeepsRunning();
    void exitCloses();
    void rightButtonNeverReachesTheBrowser();
    void homeLinkClickAndDoubleClick();
    void settingsButtonWaitsForItsDialog();
};

void TestMainWindow::toolbar_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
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
    QVERIFY(button);
    QCOMPARE(button->text(), caption);
    QCOMPARE(button->toolTip(), hint);
    QCOMPARE(button->iconSize(), QSize(24, 24));
    QVERIFY(!button->icon().isNull());
    QCOMPARE(window.bsSkinToolBar1->height(), 41);
}

void TestMainWindow::topUpIsNeverShown() {
    Tfrmvstclientmain window;
    window.FormCreate();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!window.btchongzhi->isVisible());
    QCOMPARE(window.btchongzhi->text(), QStringLiteral("充值"));
    // The buttons after it are laid out as if it did not exist.
    auto* study = window.findChild<QToolButton*>(QStringLiteral("btstudy"));
    QVERIFY(study->isVisible());
}

void TestMainWindow::statusBar() {
    Tfrmvstclientmain window;
    QCOMPARE(window.lbusername->PanelText(), QStringLiteral("账号："));
    QCOMPARE(window.lbloginstate->PanelText(), QStringLiteral("登录状态"));
    QCOMPARE(window.lbloginstate->width(), 135);
    QCOMPARE(window.ProgressBar1->width(), 189);
    QCOMPARE(window.ProgressBar1->value(), 1);
    QVERIFY(!window.ProgressBar1->isTextVisible());
    QCOMPARE(window.lblinkvst->PanelText(), QStringLiteral("打开Vostrel网主页"));
    QCOMPARE(window.lblinkvst->toolTip(), QStringLiteral("进入Vostrel网官方主页"));
    window.SetLoginStatePanel(QStringLiteral("登录状态：连接断开"));
    QCOMPARE(window.LoginStatePanel(), QStringLiteral("登录状态：连接断开"));
}

void TestMainWindow::trayIcon() {
    Tfrmvstclientmain window;
    QCOMPARE(window.TrayIcon1->toolTip(), QStringLiteral("双击显示主窗口\r\n【Vostrel】"));
    QMenu* menu = window.TrayIcon1->contextMenu();
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("显示主窗口"));
    QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("退出"));

    // The tray and the window show the icon the install puts into the icon theme, at every
    // size it has.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QImage installed(
            QStringLiteral(VOSTREL_SOURCE_DIR "/packaging/icons/vostrel-%1.png").arg(size));
        QVERIFY2(!installed.isNull(), qPrintable(QString::number(size)));
        // Pixmaps hold premultiplied pixels: compare in that form.
        const auto form = QImage::Format_ARGB32_Premultiplied;
        const QImage expected = installed.convertToFormat(form);
        const QImage tray = window.TrayIcon1->icon().pixmap(size).toImage().convertToFormat(form);
        const QImage own = window.windowIcon().pixmap(size).toImage().convertToFormat(form);
        QCOMPARE(tray, expected);
        QCOMPARE(own, expected);
    }
}

void TestMainWindow::progress_data() {
    QTest::addColumn<qint64>("progress");
    QTest::addColumn<qint64>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("text");
    QTest::newRow("half of 200") << qint64(50) << qint64(200) << 25 << true;
    QTest::newRow("nothing yet") << qint64(0) << qint64(100) << 1 << false;
    QTest::newRow("maximum 1") << qint64(1) << qint64(1) << 1 << false;
    QTest::newRow("finished") << qint64(-1) << qint64(100) << 1 << false;
    QTest::newRow("remainder dropped") << qint64(2) << qint64(3) << 66 << true;
    QTest::newRow("no 32-bit overflow")
        << qint64(3000000000LL) << qint64(4000000000LL) << 75 << true;
    QTest::newRow("done") << qint64(100) << qint64(100) << 100 << true;
}

void TestMainWindow::progress() {
    QFETCH(qint64, progress);
    QFETCH(qint64, maximum);
    QFETCH(int, value);
    QFETCH(bool, text);
    const TProgressShown shown = ProgressFor(progress, maximum);
    QCOMPARE(shown.Value, value);
    QCOMPARE(shown.Text, text ? QStringLiteral("加载中...") : QString());
}

void TestMainWindow::gaugeFollowsProgress() {
    Tfrmvstclientmain window;
    window.WebBrowser1ProgressChange(50, 200);
    QCOMPARE(window.ProgressBar1->value(), 25);
    QVERIFY(window.ProgressBar1->isTextVisible());
    QCOMPARE(window.ProgressBar1->format(), QStringLiteral("加载中..."));
    window.WebBrowser1ProgressChange(0, 0);
    QCOMPARE(window.ProgressBar1->value(), 1);
    QVERIFY(!window.ProgressBar1->isTextVisible());
}

// Without a tray (the offscreen platform has none) a close request must not hide the window
// where nobody can get it back: it minimises, and the program goes on.
void TestMainWindow::closeWithoutExitKeepsRunning() {
    Tfrmvstclientmain window;
    window.FormCreate();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!window.TrayShown());
    QVERIFY(!window.close());
    QCOMPARE(window.FCanExit, 0);
    QVERIFY(window.TrayIcon1->isVisible());
}

void TestMainWindow::exitCloses() {
    Tfrmvstclientmain window;
    window.FormCreate();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.btexitClick();
    QCOMPARE(window.FCanExit, 1);
    QVERIFY(!window.isVisible());
    QVERIFY(!window.TrayIcon1->isVisible());
}

void TestMainWindow::rightButtonNeverReachesTheBrowser() {
    Tfrmvstclientmain window;
    window.FormCreate();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* inner = new QWidget(window.WebBrowser1);
    const QPointF at(5, 5);
    QMouseEvent right(QEvent::MouseButtonPress, at, at, Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QMouseEvent left(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    // The application-wide filter eats the right button for the browser and anything in it.
    QVERIFY(window.eventFilter(inner, &right));
    QVERIFY(window.eventFilter(window.WebBrowser1, &right));
    QVERIFY(!window.eventFilter(inner, &left));
    QVERIFY(!window.eventFilter(window.bsSkinToolBar1, &right));
}

// A double click is one click and one double click: the page opens twice, not three times.
void TestMainWindow::homeLinkClickAndDoubleClick() {
    Tfrmvstclientmain window;
    window.FormCreate();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    int clicks = 0, doubles = 0;
    connect(window.lblinkvst, &TStatusPanel::Click, this, [&] { ++clicks; });
    connect(window.lblinkvst, &TStatusPanel::DblClick, this, [&] { ++doubles; });
    const QPoint at = window.lblinkvst->rect().center();
    QTest::mouseClick(window.lblinkvst, Qt::LeftButton, {}, at);
    QCOMPARE(clicks, 1);
    // What the windowing system delivers for a double click.
    const auto send = [&](QEvent::Type type) {
        QMouseEvent event(
            type, QPointF(at), window.lblinkvst->mapToGlobal(QPointF(at)), Qt::LeftButton,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.lblinkvst, &event);
    };
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    send(QEvent::MouseButtonDblClick);
    send(QEvent::MouseButtonRelease);
    QCOMPARE(doubles, 1);
    QCOMPARE(clicks, 2);
    QTest::mouseClick(window.lblinkvst, Qt::LeftButton, {}, at);
    QCOMPARE(clicks, 3);
}

void TestMainWindow::settingsButtonWaitsForItsDialog() {
    Tfrmvstclientmain window;
    auto* settings = window.findChild<QToolButton*>(QStringLiteral("btnsysset"));
    QVERIFY(settings);
    QVERIFY(!settings->isEnabled());
    QVERIFY(window.findChild<QToolButton*>(QStringLiteral("btabout"))->isEnabled());
}

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mainwindow.moc"
