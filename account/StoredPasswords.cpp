/*
 * Finds the secret-store items filed under one service over the session bus, gathers the distinct
 * user names in their attributes, and then removes each through the keychain store, sorting the
 * names by outcome. The whole search ends before the first removal, so the list of items does not
 * shift while it is being walked. Each bus call made here blocks for up to the timeout, so the
 * total wait can grow with the number of items.
 */
#include "account/StoredPasswords.h"

#include "account/PasswordVault.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>

namespace {

using TAttributes = QMap<QString, QString>;

const char kSecrets[] = "org.freedesktop.secrets";

QDBusMessage Call(const QDBusMessage& message, int timeoutMs) {
    return QDBusConnection::sessionBus().call(message, QDBus::Block, timeoutMs);
}

// QtKeychain's entries: the service under "server", the key under "user".
bool SearchKeys(const QString& service, int timeoutMs, QStringList& keys) {
    // The map type must be registered before it can be marshalled into the message below;
    // registering it again on a later call does no harm.
    qDBusRegisterMetaType<TAttributes>();
    QDBusMessage search = QDBusMessage::createMethodCall(
        QLatin1String(kSecrets), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    search << QVariant::fromValue(TAttributes{{QStringLiteral("server"), service}});
    const QDBusMessage found = Call(search, timeoutMs);
    // An error or a timeout comes back as a message of another type, so it counts as a store that
    // did not answer.
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().size() != 2)
        return false;
    QList<QDBusObjectPath> items;
    for (const QVariant& list : found.arguments()) // unlocked, then locked items
        items += qdbus_cast<QList<QDBusObjectPath>>(list);
    for (const QDBusObjectPath& item : items) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            QLatin1String(kSecrets), item.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.Secret.Item") << QStringLiteral("Attributes");
        const QDBusMessage reply = Call(get, timeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            continue;
        // Get wraps the property in a variant, and the map inside it arrives still marshalled, so
        // it is unwrapped first and demarshalled after.
        const QDBusArgument value =
            reply.arguments().constFirst().value<QDBusVariant>().variant().value<QDBusArgument>();
        const TAttributes attributes = qdbus_cast<TAttributes>(value);
        const auto key = attributes.constFind(QStringLiteral("user"));
        // Two items with the same user name yield one key.
        if (attributes.value(QStringLiteral("server")) == service && key != attributes.cend() &&
            !keys.contains(*key))
            keys << *key;
    }
    return true;
}

} // namespace

TForgetResult ForgetStoredPasswords(const QString& service, int timeoutMs) {
    TForgetResult result;
    QStringList keys;
    // A failed search leaves keys empty, so the loop below does nothing and both lists stay empty.
    result.StoreAnswered = SearchKeys(service, timeoutMs, keys);
    TKeychainCredentialStore store(service, timeoutMs);
    for (const QString& key : keys) {
        const TCredentialStore::TResult removed = store.Remove(key);
        (removed == TCredentialStore::crUnavailable ? result.Failed : result.Removed) << key;
    }
    return result;
}
