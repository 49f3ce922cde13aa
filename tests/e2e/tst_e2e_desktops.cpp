// The program under a real window manager (openbox) with trayer as a dock that reserves its strip:
// the window manager's minimise sends the main window to the tray (unmapped) and a double click
// on the icon brings it back painted; the main window is sized on the work area and its frame
// lies inside it.
#include "tests/e2e/E2eSteps.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QImage>

using namespace e2e;
using TTray = TE2eDesktop::TTray;
using TWindowManager = TE2eDesktop::TWindowManager;

namespace {

// The share of near-black pixels in a part of a screenshot.
double BlackShare(const QImage& shot, const QRect& part) {
    const QRect inside = part.intersected(shot.rect());
    if (inside.isEmpty())
        return 1.0;
    qint64 black = 0;
    for (int y = inside.top(); y <= inside.bottom(); y += 2)
        for (int x = inside.left(); x <= inside.right(); x += 2)
            black += qGray(shot.pixel(x, y)) < 16 ? 1 : 0;
    const qint64 all = qint64((inside.height() + 1) / 2) * ((inside.width() + 1) / 2);
    return double(black) / double(all);
}

bool WaitMapped(TE2eDesktop& desktop, qulonglong window, bool mapped, int ms) {
    QDeadlineTimer deadline(ms);
    do {
        if (desktop.Mapped(window) == mapped)
            return true;
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    return false;
}

} // namespace

class TestE2eDesktops : public QObject {
    Q_OBJECT
private slots:
    void minimiseGoesToTheTray();
    void mainWindowInsideTheWorkArea();
    void statusBarLinkByKeyboardAndScreenReader();
    void screenReaderStartedAfterTheProgram();
};

void TestE2eDesktops::minimiseGoesToTheTray() {
    TE2eDesktop desktop(TTray::XEmbed, TWindowManager::Openbox);
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QProcess* app = nullptr;
    const qulonglong main = StartAndLogIn(desktop, app);
    QVERIFY(main);
    QTRY_VERIFY_WITH_TIMEOUT(!desktop.TrayIconPoint().isNull(), 10000);
    QTest::qWait(2000);

    // The title bar's minimise: the window leaves the screen for the tray, not mapped at all.
    desktop.WmMinimize(main);
    QVERIFY(WaitMapped(desktop, main, false, 5000));
    QTest::qWait(1500);
    QVERIFY2(!desktop.Mapped(main), "the minimised window was mapped again");
    QVERIFY(!desktop.WindowVisible(MainWindowName));
    desktop.Screenshot(QStringLiteral("openbox-minimised"));

    // A double click on the icon: back, painted (not black) and with the focus.
    desktop.DoubleClickTrayIcon();
    QVERIFY(desktop.WaitWindow(MainWindowName, 5000));
    QVERIFY(WaitMapped(desktop, main, true, 5000));
    QTest::qWait(2000);
    const QImage shot(desktop.Screenshot(QStringLiteral("openbox-restored")));
    const QRect client = desktop.Geometry(main);
    const double black = BlackShare(shot, client);
    QVERIFY2(black < 0.5, qPrintable(QStringLiteral("%1 of the window is black").arg(black)));
    QCOMPARE(desktop.Xdo({QStringLiteral("getactivewindow")}).trimmed().toULongLong(), main);

    // Again, so the way back leaves the window able to go once more.
    desktop.WmMinimize(main);
    QVERIFY(WaitMapped(desktop, main, false, 5000));
    QTest::qWait(1000);
    QVERIFY(!desktop.Mapped(main));
    desktop.DoubleClickTrayIcon();
    QVERIFY(WaitMapped(desktop, main, true, 5000));
    QCOMPARE(Terminate(app), 0);
}

void TestE2eDesktops::mainWindowInsideTheWorkArea() {
    TE2eDesktop desktop(TTray::XEmbed, TWindowManager::Openbox);
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    // trayer's strip along the bottom is reserved: openbox leaves it out of the work area.
    QTRY_VERIFY_WITH_TIMEOUT(desktop.WorkArea().height() < 768, 10000);
    const QRect area = desktop.WorkArea();
    QCOMPARE(area.width(), 1024);
    QProcess* app = nullptr;
    const qulonglong main = StartAndLogIn(desktop, app);
    QVERIFY(main);
    QTest::qWait(1500);
    desktop.Screenshot(QStringLiteral("openbox-work-area"));
    const QRect frame = desktop.FrameGeometry(main);
    QVERIFY2(frame.size() != desktop.Geometry(main).size(), "no frame extents");
    QVERIFY2(area.contains(frame),
             qPrintable(QStringLiteral("frame %1,%2 %3x%4 outside the work area %5,%6 %7x%8")
                            .arg(frame.x())
                            .arg(frame.y())
                            .arg(frame.width())
                            .arg(frame.height())
                            .arg(area.x())
                            .arg(area.y())
                            .arg(area.width())
                            .arg(area.height())));
    // Sized on the work area: 30 and 70 pixels less than it, as on a screen without panels.
    QCOMPARE(desktop.Geometry(main).size(), QSize(area.width() - 30, area.height() - 70));
    QCOMPARE(Terminate(app), 0);
}

// The status bar's 打开Vostrel网主页 is a link: Tab reaches it (a screen reader hears it take
// the focus), Enter opens the home page with the desktop's handler, and the accessibility tree
// shows a link whose press opens it too.
void TestE2eDesktops::statusBarLinkByKeyboardAndScreenReader() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QVERIFY2(desktop.StartAccessibility(), qPrintable(desktop.Error()));
    QVERIFY2(desktop.StartFocusRecorder(), qPrintable(desktop.Error()));
    QProcess* app = nullptr;
    const qulonglong main = StartAndLogIn(desktop, app);
    QVERIFY(main);
    const qint64 pid = app->processId();
    QTRY_VERIFY_WITH_TIMEOUT(!Requests(desktop, QStringLiteral("index")).isEmpty(), 20000);
    QTest::qWait(2000);
    const QString link = QStringLiteral("打开Vostrel网主页");
    const auto linkFocused = [&] {
        const QJsonArray nodes = desktop.FocusedNodes(pid);
        if (nodes.isEmpty())
            return false;
        const QJsonObject last = nodes.last().toObject();
        return last.value(QStringLiteral("role")).toString() == QLatin1String("link") &&
               last.value(QStringLiteral("name")).toString() == link;
    };
    // Through the page's own links and the toolbar, as a keyboard user goes.
    bool reached = false;
    for (int tab = 0; tab < 40 && !reached; ++tab) {
        desktop.Key(main, QStringLiteral("Tab"));
        QTest::qWait(250);
        reached = linkFocused();
    }
    QVERIFY2(reached, QJsonDocument(desktop.FocusedNodes(pid)).toJson().constData());
    desktop.Screenshot(QStringLiteral("status-link-focused"), main);
    const QString home = desktop.ServiceUrl(QStringLiteral("/"));
    desktop.Key(main, QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(desktop.OpenedUrls(), QStringList{home}, 5000);

    // The screen reader's view and its press.
    const QJsonArray tree = desktop.AccessibleTree(pid, link);
    bool found = false;
    for (const QJsonValue& value : tree) {
        const QJsonObject node = value.toObject();
        if (node.value(QStringLiteral("role")).toString() == QLatin1String("link") &&
            node.value(QStringLiteral("name")).toString() == link) {
            QStringList actions;
            for (const QJsonValue& action : node.value(QStringLiteral("actions")).toArray())
                actions << action.toString();
            found = actions.contains(QStringLiteral("press"), Qt::CaseInsensitive);
        }
    }
    QVERIFY2(found, QJsonDocument(tree).toJson().left(4000).constData());
    QTRY_COMPARE_WITH_TIMEOUT(desktop.OpenedUrls(), (QStringList{home, home}), 5000);
    QCOMPARE(Terminate(app), 0);
}

// The usual order: the accessibility bus runs with the session, the program starts, and the
// learner turns the screen reader on later (it sets ScreenReaderEnabled and starts listening):
// the reader finds the program's login dialog with its fields.
void TestE2eDesktops::screenReaderStartedAfterTheProgram() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QVERIFY2(desktop.StartAccessibility(), qPrintable(desktop.Error()));
    // Nothing tells the program that accessibility is wanted when it starts.
    desktop.RemoveAppVariable(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    QProcess* app = nullptr;
    const qulonglong login = StartToLoginDialog(desktop, app);
    QVERIFY(login);
    QTest::qWait(1500);

    // The screen reader comes: it says so on the bus, then reads the tree.
    QDBusConnection bus =
        QDBusConnection::connectToBus(desktop.BusAddress(), QStringLiteral("e2e-reader"));
    QDBusMessage set = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("ScreenReaderEnabled")
        << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage answer = bus.call(set, QDBus::Block, 5000);
    QDBusConnection::disconnectFromBus(QStringLiteral("e2e-reader"));
    QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
    const QJsonArray tree = desktop.AccessibleTree(app->processId());
    QStringList fields;
    for (const QJsonValue& value : tree) {
        const QJsonObject node = value.toObject();
        const QString role = node.value(QStringLiteral("role")).toString();
        if (role == QLatin1String("text") || role == QLatin1String("password text"))
            fields << node.value(QStringLiteral("name")).toString();
    }
    QCOMPARE(fields, (QStringList{QStringLiteral("账号"), QStringLiteral("密码")}));
    ClickExitButton(desktop, login);
    QCOMPARE(ExitCode(app), 0);
}

QTEST_GUILESS_MAIN(TestE2eDesktops)
#include "tst_e2e_desktops.moc"
