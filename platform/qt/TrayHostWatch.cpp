#include "platform/qt/TrayHostWatch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>

#include <cstdlib>
#include <cstring>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace {

const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
// The watcher answers a property at once; one that hangs must not hold the GUI thread long.
constexpr int WatcherTimeoutMs = 1000;
// An XEmbed tray announces itself by a message that Qt does not pass on; looking costs one round
// trip to the X server.
constexpr int PollMs = 1000;

} // namespace

TTrayHostWatch::TTrayHostWatch(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    FWatcher = new QDBusServiceWatcher(WatcherService, bus,
                                       QDBusServiceWatcher::WatchForRegistration, this);
    connect(FWatcher, &QDBusServiceWatcher::serviceRegistered, this, &TTrayHostWatch::Check);
    // A watcher comes before its hosts: a host registering with it is what counts.
    bus.connect(WatcherService, QStringLiteral("/StatusNotifierWatcher"), WatcherService,
                QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(Check()));
    FPresent = HostPresent();
    // Only the X selection is looked for again and again; the bus tells of a new watcher or host.
    connect(&FPoll, &QTimer::timeout, this, [this] {
        if (XEmbedTrayPresent())
            Appear();
    });
    if (!FPresent && QGuiApplication::platformName() == QLatin1String("xcb"))
        FPoll.start(PollMs);
}

TTrayHostWatch::~TTrayHostWatch() = default;

bool TTrayHostWatch::HostPresent() const {
    return XEmbedTrayPresent() || StatusNotifierHostPresent();
}

bool TTrayHostWatch::StatusNotifierHostPresent() const {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(WatcherService).value())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        WatcherService, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << WatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage answer = bus.call(get, QDBus::Block, WatcherTimeoutMs);
    return answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty() &&
           answer.arguments().first().value<QDBusVariant>().variant().toBool();
}

bool TTrayHostWatch::XEmbedTrayPresent() const {
#if QT_CONFIG(xcb)
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t* connection = x11->connection();
    // The screen of the display name (":0.1" is screen 1), as the tray's selection is per screen.
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    const int dot = display.indexOf('.', colon < 0 ? 0 : colon);
    const int screen = dot < 0 ? 0 : display.mid(dot + 1).toInt();
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, name.size(), name.constData()), nullptr);
    if (!atom)
        return false;
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return owned;
#else
    return false;
#endif
}

void TTrayHostWatch::Check() {
    if (!FPresent && HostPresent())
        Appear();
}

// The poll has just seen the tray: no second look at the X server and the bus.
void TTrayHostWatch::Appear() {
    if (FPresent)
        return;
    FPresent = true;
    FPoll.stop();
    emit HostAppeared();
}
