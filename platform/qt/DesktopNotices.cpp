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
    // What the service does with markup decides how the text goes: asked anew for each notice,
    // as the service may have been replaced (another one started, or one with other settings).
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(ask, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, title, text, actionLabel](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QStringList> reply = *finished;
                const QDBusError::ErrorType error =
                    reply.isError() ? reply.error().type() : QDBusError::NoError;
                // Not there, or no answer: the notice cannot be shown.
                if (error == QDBusError::ServiceUnknown || error == QDBusError::NoReply ||
                    error == QDBusError::Timeout || error == QDBusError::Disconnected) {
                    emit Refused();
                    return;
                }
                // A service that does not say reads the text as markup, to be safe.
                const bool markup =
                    reply.isError() || reply.value().contains(QLatin1String("body-markup"));
                Notify(title, PlainBody(text, markup), actionLabel);
            });
}

QString TDesktopNotices::PlainBody(const QString& text, bool serviceReadsMarkup) {
    // A service that reads markup would take tags in the text as its own (links, images): it
    // gets the text escaped, and shows it as it is. One that reads none shows it as it is.
    return serviceReadsMarkup ? text.toHtmlEscaped() : text;
}

void TDesktopNotices::Notify(const QString& title, const QString& body,
                             const QString& actionLabel) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    QStringList actions;
    if (!actionLabel.isEmpty())
        actions << QString::fromLatin1(ActionKey) << actionLabel;
    call << QStringLiteral("Vostrel") << FShownId << QStringLiteral("vostrel") << title << body
         << actions << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("vostrel")}}
         << 0; // stays until closed, as the pop-up does
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError() || reply.value() == 0) {
                    emit Refused();
                    return;
                }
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
