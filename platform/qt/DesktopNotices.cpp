/*
 * Sends notices to the session bus's notification service and turns the service's signals into
 * this class's own. Show posts the call and returns; the reply, handled later on the event loop,
 * leaves the service's id in FShownId. That id ties the rest together: it names the notice to
 * replace or close, and the slots use it to ignore signals about other notices. It goes back to 0
 * only when the service reports the closing.
 */
#include "platform/qt/DesktopNotices.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
// A service that does not answer in this time has refused.
constexpr int CallTimeoutMs = 3000;

} // namespace

TDesktopNotices::TDesktopNotices(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The slot signatures must match the signals' D-Bus arguments, or nothing is delivered.
    bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                SLOT(OnActionInvoked(uint, QString)));
    bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                SLOT(OnNotificationClosed(uint, uint)));
}

TDesktopNotices::~TDesktopNotices() = default;

bool TDesktopNotices::Available() const {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // Many services (dunst, mako) are started by the bus at the first call.
    return bus.interface()->isServiceRegistered(Service).value() ||
           bus.interface()->activatableServiceNames().value().contains(Service);
}

void TDesktopNotices::Show(const QString& title, const QString& text, const QString& actionLabel) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // A flat list, key then label; left empty, it offers no action.
    QStringList actions;
    if (!actionLabel.isEmpty())
        actions << QString::fromLatin1(ActionKey) << actionLabel;
    // Services that read markup in the text would take tags in it as theirs (links, images).
    call << QStringLiteral("Vostrel") << FShownId << QStringLiteral("vostrel") << title
         << text.toHtmlEscaped() << actions
         << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("vostrel")}}
         << 0; // stays until closed, as the pop-up does
    // Parented to this object, the watcher goes with it, so the lambda cannot run on a destroyed
    // one.
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                // Id 0 counts as a refusal, because FShownId uses 0 for no notice.
                if (reply.isError() || reply.value() == 0) {
                    emit Refused();
                    return;
                }
                // The next Show passes this id on: the first sends 0 for a new notice, and if the
                // reply is 7, the second sends 7 to replace it.
                FShownId = reply.value();
                emit Shown(FShownId);
            });
}

void TDesktopNotices::Close() {
    if (!FShownId)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface,
                                                       QStringLiteral("CloseNotification"));
    call << FShownId;
    // Nothing waits for the answer; FShownId stays set until NotificationClosed arrives.
    QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
}

void TDesktopNotices::OnActionInvoked(uint id, const QString& actionKey) {
    if (id != 0 && id == FShownId && actionKey == QLatin1String(ActionKey))
        emit ActionInvoked();
}

void TDesktopNotices::OnNotificationClosed(uint id, uint) {
    if (id == 0 || id != FShownId)
        return;
    // Cleared before the signal, so a Closed handler that calls Show asks for a new notice.
    FShownId = 0;
    emit Closed();
}
