// The tray host watch against hosts of the test's own: a StatusNotifierItem watcher (this
// program again, as another process on a private session bus) with or without a registered
// host, and the XEmbed tray's selection taken on a private X server.
#include "platform/qt/TrayHostWatch.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");

// The watcher's side: answers IsStatusNotifierHostRegistered and tells of a host that registers.
class TFakeWatcher : public QDBusVirtualObject {
public:
    // The answer to a query for the host property. RunWatcher sets it before the name is on the
    // bus, so the first client to ask already gets the row's starting state.
    bool Host = false;

    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"org.kde.StatusNotifierWatcher\"/>");
    }
    // Handles raw messages without a declared interface. Just one call gets a value:
    // Properties.Get with two arguments, the interface name and the property name. Anything else
    // gets an error reply, and true is returned in both cases because a reply has been sent.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QList<QVariant> args = message.arguments();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
            message.member() == QLatin1String("Get") && args.size() == 2 &&
            args[0].toString() == WatcherService &&
            args[1].toString() == QLatin1String("IsStatusNotifierHostRegistered")) {
            // Properties.Get returns a variant by the D-Bus standard, so the bool is wrapped in
            // QDBusVariant. A bare bool would give the reply another signature.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(Host))));
            return true;
        }
        // An error reply ends the caller's wait at once; with no reply it would have to sit out
        // its call time-out.
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
        return true;
    }
    void RegisterHost(QDBusConnection& bus) {
        // Set before the signal goes out, so that a client which reads the property on hearing the
        // signal gets true.
        Host = true;
        bus.send(QDBusMessage::createSignal(WatcherPath, WatcherService,
                                            QStringLiteral("StatusNotifierHostRegistered")));
    }
};

// The watcher process: "--watcher" or "--watcher-with-host"; "host" on its input registers a
// host, the end of its input ends it.
int RunWatcher(int argc, char* argv[], bool host) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    TFakeWatcher watcher;
    watcher.Host = host;
    // The object is registered before the name: a client that reacts to the name's arrival must
    // find the object there. On failure the process ends without "ready", so LineOf returns an
    // empty line and StartWatcher returns false.
    if (!bus.registerVirtualObject(WatcherPath, &watcher) || !bus.registerService(WatcherService))
        return 2;
    std::printf("ready\n");
    // Standard output is a pipe here and therefore buffered. Without the flush the parent would
    // wait for a line still held in this process.
    std::fflush(stdout);
    // Input is read from the event loop, so the watcher goes on answering the bus while it waits
    // for a command.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        // Zero is the end of the input, which cleanup() causes by closing the write channel; a
        // read error ends the process the same way.
        if (n <= 0) {
            app.quit();
            return;
        }
        if (std::strncmp(buffer, "host", 4) == 0) {
            watcher.RegisterHost(bus);
            std::printf("registered\n");
            std::fflush(stdout);
        }
    });
    return app.exec();
}

// The next line a process prints, waiting up to ms.
QByteArray LineOf(QProcess& process, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!process.canReadLine() && !deadline.hasExpired() &&
           process.state() != QProcess::NotRunning)
        process.waitForReadyRead(100);
    return process.canReadLine() ? process.readLine().trimmed() : QByteArray();
}

// An X client of its own that takes a tray's selection, as a tray host does.
class TTraySelection {
public:
    // Each early return leaves FOwned false, so callers must check Owned() before relying on the
    // tray.
    explicit TTraySelection(int screen) {
        FConnection = xcb_connect(nullptr, nullptr);
        // xcb_connect returns a connection object even on failure, and that object must be
        // released too; the destructor does so in both cases.
        if (xcb_connection_has_error(FConnection))
            return;
        const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
        const xcb_window_t window = xcb_generate_id(FConnection);
        // The window is never mapped; it exists to own the selection. It is made on the first
        // screen whatever the screen argument is: that number goes into the selection's name
        // alone, so 1 gives _NET_SYSTEM_TRAY_S1.
        xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, window, root->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            FConnection, xcb_intern_atom(FConnection, 0, name.size(), name.constData()), nullptr);
        if (!atom)
            return;
        xcb_set_selection_owner(FConnection, window, atom->atom, XCB_CURRENT_TIME);
        // Setting the owner has no reply. Asking for the owner confirms the result, and also makes
        // sure the server has handled the request before the constructor returns.
        xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
            FConnection, xcb_get_selection_owner(FConnection, atom->atom), nullptr);
        FOwned = owner && owner->owner == window;
        std::free(owner);
        std::free(atom);
    }
    // Closing the connection destroys the window on the server, which gives up the selection, so
    // the tray lasts as long as this object.
    ~TTraySelection() { xcb_disconnect(FConnection); }
    TTraySelection(const TTraySelection&) = delete;
    TTraySelection& operator=(const TTraySelection&) = delete;
    bool Owned() const { return FOwned; }

private:
    xcb_connection_t* FConnection = nullptr;
    bool FOwned = false;
};

enum TWatcher { wNone, wWithoutHost, wWithHost };
enum TLater {
    lNothing,
    lWatcherWithoutHost,
    lWatcherWithHost,
    lHostRegisters,
    lTray,
    lOtherScreenTray
};

} // namespace

// Makes the enums usable as test data columns, which are stored by meta type. The macro has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(TWatcher)
Q_DECLARE_METATYPE(TLater)

class TestTrayHostWatch : public QObject {
    Q_OBJECT

    std::unique_ptr<QProcess> FWatcher;

    // Returns once the child has printed "ready", that is, with the name already on the bus.
    // Errors are forwarded to the test's own error output, which leaves standard output to the
    // lines LineOf reads.
    bool StartWatcher(bool host) {
        FWatcher = std::make_unique<QProcess>();
        FWatcher->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FWatcher->start(QCoreApplication::applicationFilePath(),
                        {QLatin1String(host ? "--watcher-with-host" : "--watcher")});
        return LineOf(*FWatcher) == "ready";
    }

private slots:
    // Runs after each row, failed ones included. Closing the input asks the watcher to quit; kill
    // is the fallback after five seconds.
    void cleanup() {
        if (FWatcher) {
            FWatcher->closeWriteChannel();
            if (!FWatcher->waitForFinished(5000))
                FWatcher->kill();
            FWatcher.reset();
        }
        // The watcher's name is gone from the bus before the next row.
        QTRY_VERIFY(
            !QDBusConnection::sessionBus().interface()->isServiceRegistered(WatcherService));
    }

    // What is there at the start, and what comes after: HostAppeared comes once, for a host
    // that came where there was none.
    void seesTheHosts_data() {
        QTest::addColumn<TWatcher>("watcher");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<TLater>("later");
        QTest::addColumn<bool>("presentAtStart");
        QTest::addColumn<int>("appeared");
        QTest::addColumn<bool>("statusNotifier"); // a host there at the end, of either kind
        QTest::addColumn<bool>("xembed");
        QTest::newRow("nothing") << wNone << false << lNothing << false << 0 << false << false;
        QTest::newRow("watcher without a host")
            << wWithoutHost << false << lNothing << false << 0 << false << false;
        QTest::newRow("watcher with a host")
            << wWithHost << false << lNothing << true << 0 << true << false;
        QTest::newRow("tray selection") << wNone << true << lNothing << true << 0 << false << true;
        QTest::newRow("host registers later")
            << wWithoutHost << false << lHostRegisters << false << 1 << true << false;
        QTest::newRow("watcher with a host comes later")
            << wNone << false << lWatcherWithHost << false << 1 << true << false;
        QTest::newRow("watcher without a host comes later")
            << wNone << false << lWatcherWithoutHost << false << 0 << false << false;
        QTest::newRow("tray comes later") << wNone << false << lTray << false << 1 << false << true;
        QTest::newRow("another screen's tray comes")
            << wNone << false << lOtherScreenTray << false << 0 << false << false;
        // The tray already makes HostPresent() true, so the second host changes
        // StatusNotifierHostPresent() but must not bring HostAppeared.
        QTest::newRow("host registers beside a tray")
            << wWithoutHost << true << lHostRegisters << true << 0 << true << true;
    }
    void seesTheHosts() {
        QFETCH(TWatcher, watcher);
        QFETCH(bool, tray);
        QFETCH(TLater, later);
        QFETCH(bool, presentAtStart);
        QFETCH(int, appeared);
        QFETCH(bool, statusNotifier);
        QFETCH(bool, xembed);
        if (watcher != wNone)
            QVERIFY(StartWatcher(watcher == wWithHost));
        // Declared before the watch and kept to the end of the row, so the tray is still there for
        // the last checks.
        std::unique_ptr<TTraySelection> selection;
        if (tray) {
            selection = std::make_unique<TTraySelection>(0);
            QVERIFY(selection->Owned());
        }
        TTrayHostWatch watch;
        QCOMPARE(watch.HostPresent(), presentAtStart);
        // The spy counts from here on; hosts found by the constructor are covered by the
        // HostPresent() check above.
        QSignalSpy appearedSpy(&watch, &TTrayHostWatch::HostAppeared);
        switch (later) {
        case lNothing:
            break;
        case lWatcherWithoutHost:
        case lWatcherWithHost:
            QVERIFY(StartWatcher(later == lWatcherWithHost));
            break;
        case lHostRegisters:
            // The write is queued and goes out while LineOf waits. That wait does not run the
            // event loop, so the watch handles the bus signal in the waiting further down.
            FWatcher->write("host\n");
            QCOMPARE(LineOf(*FWatcher), QByteArray("registered"));
            break;
        case lTray:
        case lOtherScreenTray:
            selection = std::make_unique<TTraySelection>(later == lTray ? 0 : 1);
            QVERIFY(selection->Owned());
            break;
        }
        // The X selection is looked for once a second; the bus tells at once.
        if (appeared)
            QTRY_COMPARE_WITH_TIMEOUT(appearedSpy.size(), appeared, 5000);
        else
            QTest::qWait(1500);
        // With 0 expected, the 1.5 s wait spans at least one of the once-a-second looks, so a
        // wrongly accepted tray would show up here.
        QCOMPARE(appearedSpy.size(), appeared);
        QCOMPARE(watch.StatusNotifierHostPresent(), statusNotifier);
        QCOMPARE(watch.XEmbedTrayPresent(), xembed);
        QCOMPARE(watch.HostPresent(), statusNotifier || xembed);
    }
};

// The test runs on X11 on a server of its own, with a session bus of its own; the same program
// plays the watcher.
int main(int argc, char* argv[]) {
    // The watcher roles are decided first, since otherwise the child would start servers of its
    // own. It inherits the bus address set below.
    if (argc > 1 && std::strcmp(argv[1], "--watcher") == 0)
        return RunWatcher(argc, argv, false);
    if (argc > 1 && std::strcmp(argv[1], "--watcher-with-host") == 0)
        return RunWatcher(argc, argv, true);
    QProcess x;
    // With -displayfd 1 the server picks a free display and prints its number when ready. With
    // -noreset it does not reset when its last client leaves.
    x.start(QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
             QStringLiteral("tcp"), QStringLiteral("-noreset")});
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"),
               QStringLiteral("--print-address=1")});
    const QByteArray display = LineOf(x, 15000);
    const QByteArray address = LineOf(bus, 15000);
    if (display.isEmpty() || address.isEmpty()) {
        std::fprintf(stderr, "Xvfb or dbus-daemon did not start\n");
        return 1;
    }
    // The environment must be set before QApplication is built, which connects to the display
    // then. A printed "5" becomes ":5".
    qputenv("DISPLAY", ":" + display);
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qputenv("QT_QPA_PLATFORM", "xcb");
    int rc = 0;
    {
        // The inner block destroys the application, and with it its X connection, before the
        // servers are stopped.
        QApplication app(argc, argv);
        TestTrayHostWatch test;
        rc = QTest::qExec(&test, argc, argv);
    }
    bus.terminate();
    x.terminate();
    bus.waitForFinished(5000);
    x.waitForFinished(5000);
    return rc;
}

#include "tst_trayhostwatch.moc"
