// The tray icon on both kinds of tray host (trayer's XEmbed tray; the StatusNotifierItem
// watcher with a standalone host): a double click brings the window back while a single click
// still opens the menu, and a host that starts after the program gets the icon then; only from
// then on does closing hide the window.
#include "tests/e2e/E2eSteps.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>

using namespace e2e;
using TTray = TE2eDesktop::TTray;

namespace {

// The items registered with the StatusNotifierItem watcher.
QStringList RegisteredItems(TE2eDesktop& desktop) {
    QDBusConnection bus =
        QDBusConnection::connectToBus(desktop.BusAddress(), QStringLiteral("e2e-items"));
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierWatcher")
        << QStringLiteral("RegisteredStatusNotifierItems");
    const QDBusMessage answer = bus.call(get, QDBus::Block, 3000);
    QDBusConnection::disconnectFromBus(QStringLiteral("e2e-items"));
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return {};
    return answer.arguments().first().value<QDBusVariant>().variant().toStringList();
}

// The icon is shown by the host.
bool IconShown(TE2eDesktop& desktop, TTray tray) {
    return tray == TTray::StatusNotifier ? !RegisteredItems(desktop).isEmpty()
                                         : !desktop.TrayIconPoint().isNull();
}

QString KindName(TTray tray) {
    return tray == TTray::StatusNotifier ? QStringLiteral("sni") : QStringLiteral("xembed");
}

} // namespace

class TestE2eTray : public QObject {
    Q_OBJECT
private slots:
    void clicksOnTheIcon_data();
    void clicksOnTheIcon();
    void trayAfterTheProgram_data() { clicksOnTheIcon_data(); }
    void trayAfterTheProgram();
};

void TestE2eTray::clicksOnTheIcon_data() {
    QTest::addColumn<int>("tray");
    QTest::newRow("XEmbed") << int(TTray::XEmbed);
    QTest::newRow("StatusNotifierItem") << int(TTray::StatusNotifier);
}

void TestE2eTray::clicksOnTheIcon() {
    QFETCH(int, tray);
    const TTray kind = TTray(tray);
    TE2eDesktop desktop(kind);
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QProcess* app = nullptr;
    const qulonglong main = StartAndLogIn(desktop, app);
    QVERIFY(main);
    QTRY_VERIFY_WITH_TIMEOUT(IconShown(desktop, kind), 10000);
    // The login's balloon goes first: it is a window of the program too.
    QTest::qWait(11000);
    QVERIFY(CloseToTray(desktop, main));
    const int hidden = WindowsOf(desktop, app->processId()).size();

    // One click: the menu, once the double-click interval has passed; the window stays hidden.
    desktop.ClickTrayIcon(1);
    QTRY_VERIFY_WITH_TIMEOUT(WindowsOf(desktop, app->processId()).size() == hidden + 1, 3000);
    desktop.Screenshot(QStringLiteral("tray-menu-") + KindName(kind));
    QVERIFY(!desktop.WindowVisible(MainWindowName));
    desktop.Xdo({QStringLiteral("key"), QStringLiteral("Escape")});
    QTRY_VERIFY_WITH_TIMEOUT(WindowsOf(desktop, app->processId()).size() == hidden, 3000);

    // A double click: the window, and no menu.
    desktop.DoubleClickTrayIcon();
    QVERIFY(desktop.WaitWindow(MainWindowName, 5000));
    QTest::qWait(1500);
    QCOMPARE(WindowsOf(desktop, app->processId()).size(), hidden + 1);
    desktop.Screenshot(QStringLiteral("tray-double-click-") + KindName(kind));
    QCOMPARE(Terminate(app), 0);
}

void TestE2eTray::trayAfterTheProgram() {
    QFETCH(int, tray);
    const TTray kind = TTray(tray);
    TE2eDesktop desktop(TTray::None);
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QElapsedTimer sinceStart;
    sinceStart.start();
    QProcess* app = nullptr;
    const qulonglong main = StartAndLogIn(desktop, app);
    QVERIFY(main);
    // No tray yet: a close request must not hide the window where nobody can get it back.
    desktop.WmClose(main);
    QTest::qWait(1500);
    QVERIFY(desktop.WindowVisible(MainWindowName));

    // The tray host comes ten seconds after the program, as at a slow session login.
    QTest::qWait(int(std::max<qint64>(0, 10000 - sinceStart.elapsed())));
    QVERIFY2(desktop.StartTray(kind), qPrintable(desktop.Error()));
    QTRY_VERIFY_WITH_TIMEOUT(IconShown(desktop, kind), 10000);
    QTest::qWait(1500);
    desktop.Screenshot(QStringLiteral("tray-late-") + KindName(kind));
    if (kind == TTray::StatusNotifier) // one icon, registered once
        QCOMPARE(RegisteredItems(desktop).size(), 1);

    // Now closing hides to the tray, and a double click on the icon brings the window back.
    QVERIFY(CloseToTray(desktop, main));
    desktop.DoubleClickTrayIcon();
    QVERIFY(desktop.WaitWindow(MainWindowName, 5000));
    QCOMPARE(Terminate(app), 0);
}

QTEST_GUILESS_MAIN(TestE2eTray)
#include "tst_e2e_tray.moc"
