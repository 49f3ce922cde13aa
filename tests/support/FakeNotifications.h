/*
 * Puts one virtual D-Bus object on a private connection and answers the notification calls that
 * reach it. Start claims the path and the service name; from then on handleMessage records calls
 * in Shown and CloseRequests, which tests read directly. Signals go the other way, and only when a
 * test calls InvokeAction or Dismiss. Calls arrive through the event loop of the object's thread,
 * so a test has to keep it running while it waits.
 */
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A desktop notification service (org.freedesktop.Notifications) on a bus given by address, for
// tests: it records every notice it is asked to show and sends the service's signals when told,
// as a learner's click on an action would.
class TFakeNotifications : public QDBusVirtualObject {
public:
    struct TNotice {
        uint Id = 0;
        QString AppName, Icon, Title, Body;
        uint Replaces = 0;
        QStringList Actions;
        QVariantMap Hints;
        int Timeout = -1;
    };

    // Qt keeps connections by name, and connecting again under a name in use returns the existing
    // one, so two fakes alive in one process need different names.
    explicit TFakeNotifications(const QString& busAddress,
                                const QString& name = QStringLiteral("fake-notifications"))
        : FName(name), FBus(QDBusConnection::connectToBus(busAddress, name)) {}
    ~TFakeNotifications() override {
        FBus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        FBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(FName);
    }

    bool Start() {
        // The object is registered before the service name, so a client that sees the name appear
        // already finds something at the path.
        return FBus.isConnected() &&
               FBus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this) &&
               FBus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    QList<TNotice> Shown;
    QList<uint> CloseRequests;
    // What GetCapabilities answers (a service that reads markup, unless a test says otherwise).
    QStringList Capabilities{QStringLiteral("actions"), QStringLiteral("body"),
                             QStringLiteral("body-markup")};

    // The learner chose an action of a notice shown.
    void InvokeAction(uint id, const QString& key) {
        Emit(QStringLiteral("ActionInvoked"), {id, key});
    }
    // The notice went away; reason 2 is the learner's dismissal.
    void Dismiss(uint id, uint reason = 2) {
        // Neither the id nor Shown is checked or changed, so a test can also report the closing of
        // a notice that was never shown.
        Emit(QStringLiteral("NotificationClosed"), {id, reason});
    }

    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"org.freedesktop.Notifications\"/>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QList<QVariant> args = message.arguments();
        QDBusMessage reply;
        // Calls are matched by member name and argument count; a Notify with other than 8
        // arguments falls through to the UnknownMethod reply.
        if (message.member() == QLatin1String("Notify") && args.size() == 8) {
            TNotice notice;
            notice.AppName = args[0].toString();
            notice.Replaces = args[1].toUInt();
            notice.Icon = args[2].toString();
            notice.Title = args[3].toString();
            notice.Body = args[4].toString();
            notice.Actions = args[5].toStringList();
            // A map inside a message arrives as a QDBusArgument still to be unpacked, hence the
            // cast in place of toMap().
            notice.Hints = qdbus_cast<QVariantMap>(args[6]);
            notice.Timeout = args[7].toInt();
            // A replacement keeps the id it replaces. Notices with Replaces 0, 1, 0 get ids 1, 1,
            // 2, and Shown holds all three, since a replacement is appended too.
            notice.Id = notice.Replaces ? notice.Replaces : ++FLastId;
            Shown << notice;
            // The id stays a uint so that it travels as the unsigned 32-bit type the caller
            // expects.
            reply = message.createReply(QVariant::fromValue(notice.Id));
        } else if (message.member() == QLatin1String("CloseNotification") && args.size() == 1) {
            // Only recorded: no NotificationClosed follows unless the test calls Dismiss.
            CloseRequests << args[0].toUInt();
            reply = message.createReply();
        } else if (message.member() == QLatin1String("GetCapabilities")) {
            reply = message.createReply(Capabilities);
        } else if (message.member() == QLatin1String("GetServerInformation")) {
            reply = message.createReply();
            reply << QStringLiteral("fake") << QStringLiteral("tests") << QStringLiteral("1")
                  << QStringLiteral("1.2");
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, message.member());
        }
        connection.send(reply);
        // True tells Qt the call was dealt with, which holds for unknown methods too, as the error
        // reply has been sent above.
        return true;
    }

private:
    void Emit(const QString& name, const QList<QVariant>& args) {
        QDBusMessage signal =
            QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"), name);
        signal.setArguments(args);
        FBus.send(signal);
    }

    QString FName;
    QDBusConnection FBus;
    // Incremented before use, so the first id is 1 and 0 keeps its meaning of replacing nothing.
    uint FLastId = 0;
};
