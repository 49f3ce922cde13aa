// Where no credential store answers: the session bus address leads nowhere.
#include "VaultTestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const std::string Password = kLoginPassword.Path();
const std::string UserName = kLoginUserName.Path();
} // namespace

class TestKeychainUnavailable : public QObject {
    Q_OBJECT

private slots:
    void everyCallReportsUnavailable() {
        TKeychainCredentialStore keychain("VostrelTest", 20000);
        // Filled beforehand so that the check after the failed read proves the call empties the
        // buffer and does not merely leave it alone.
        QByteArray secret = "left over";
        QCOMPARE(keychain.Read("alice", secret), TCredentialStore::crUnavailable);
        QVERIFY(secret.isEmpty());
        QCOMPARE(keychain.Write("alice", "pw"), TCredentialStore::crUnavailable);
        QCOMPARE(keychain.Remove("alice"), TCredentialStore::crUnavailable);
    }

    void theFileKeepsThePassword() {
        auto storePtr = Make<TrsStorage>();
        TrsStorage& store = *storePtr;
        auto* backend = new TMemoryBackend(&store);
        store.SetStorageData(backend);
        TPasswordVault* vault = TPasswordVault::Attach(
            &store,
            std::make_unique<TKeychainCredentialStore>(
                "VostrelTest")); // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks):
                                 // owned by the store
        store.WriteString(UserName, "alice");
        store.WriteString(Password, "pw");
        // The vault offers the password here, but no store can accept it. The save must therefore
        // keep it in the file, since dropping it would lose the only lasting copy.
        vault->Sync();
        store.Save();
        QCOMPARE(FileValue(backend->File, Password), std::string("pw"));
        QCOMPARE(store.ReadString(Password, ""), std::string("pw"));
    }
};

int main(int argc, char** argv) {
    // The directory is real but no socket named "no-bus" is ever created in it, so connecting
    // fails.
    QTemporaryDir nowhere;
    // Set before the application object and before any credential call, because a session bus
    // connection takes its address from the environment when it is opened.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            QByteArray("unix:path=") + QFile::encodeName(nowhere.filePath("no-bus")));
    QCoreApplication app(argc, argv);
    TestKeychainUnavailable test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keychainunavailable.moc"
