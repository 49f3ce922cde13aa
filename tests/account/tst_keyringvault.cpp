// The password vault against a real credential store: gnome-keyring on a private D-Bus session
// bus, with its home in a temporary directory. The test runs itself again under dbus-run-session
// so that nothing reaches the user's own session or keyrings.
#include "VaultTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <QtTest>

#include <cstdio>

namespace {
const std::string Password = kLoginPassword.Path();
const std::string UserName = kLoginUserName.Path();
const char* const BusMark = "VOSTREL_PRIVATE_KEYRING_BUS";
} // namespace

class TestKeyringVault : public QObject {
    Q_OBJECT

    QString FService;

private slots:
    void initTestCase() {
        // A service name of our own for this run.
        FService = QStringLiteral("VostrelTest-%1").arg(QCoreApplication::applicationPid());
    }

    void credentialStoreRoundTrip() {
        TKeychainCredentialStore keychain(FService, 20000);
        const QByteArray secret("\xd1\xa7\xc9\xfa pw", 7);
        QCOMPARE(keychain.Write("alice", secret), TCredentialStore::crOk);
        QByteArray read;
        QCOMPARE(keychain.Read("alice", read), TCredentialStore::crOk);
        QCOMPARE(read, secret);
        QCOMPARE(keychain.Read("bob", read), TCredentialStore::crNotFound);
        QVERIFY(read.isEmpty());
        QCOMPARE(keychain.Write("alice", "second"), TCredentialStore::crOk);
        QCOMPARE(keychain.Read("alice", read), TCredentialStore::crOk);
        QCOMPARE(read, QByteArray("second"));
        QCOMPARE(keychain.Remove("alice"), TCredentialStore::crOk);
        QCOMPARE(keychain.Read("alice", read), TCredentialStore::crNotFound);
    }

    void vaultThroughTheKeyring() {
        std::string file;
        {
            auto storePtr = Make<TrsStorage>();
            TrsStorage& store = *storePtr;
            auto* backend = new TMemoryBackend(&store);
            store.SetStorageData(backend);
            TPasswordVault* vault = TPasswordVault::Attach(
                &store,
                std::make_unique<TKeychainCredentialStore>(
                    FService)); // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks):
                                // owned by the store
            store.WriteString(UserName, "\xd1\xa7\xc9\xfa");
            store.WriteString(Password, "real secret");
            vault->Sync();
            // The hand-over does not wait: the file keeps the password until the keyring took it.
            store.Save();
            QCOMPARE(FileValue(backend->File, Password), std::string("real secret"));
            QTRY_VERIFY_WITH_TIMEOUT((store.Save(), FileValue(backend->File, Password).empty()),
                                     20000);
            file = backend->File;
            QCOMPARE(store.ReadString(Password, ""), std::string("real secret"));
        }
        QCOMPARE(FileValue(file, Password), std::string());

        // Another store, as at the next start: the password comes back from the keyring.
        auto storePtr = Make<TrsStorage>();
        TrsStorage& store = *storePtr;
        auto* backend = new TMemoryBackend(&store);
        backend->File = file;
        store.SetStorageData(backend);
        TPasswordVault::Attach(&store, std::make_unique<TKeychainCredentialStore>(FService));
        store.Load();
        QCOMPARE(store.ReadString(Password, ""), std::string("real secret"));

        TKeychainCredentialStore keychain(FService);
        QByteArray read;
        QCOMPARE(keychain.Read(QString::fromUtf8("\xe5\xad\xa6\xe7\x94\x9f"), read),
                 TCredentialStore::crOk);
        QCOMPARE(read, QByteArray("real secret"));
        QCOMPARE(keychain.Remove(QString::fromUtf8("\xe5\xad\xa6\xe7\x94\x9f")),
                 TCredentialStore::crOk);
    }
};

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet(BusMark)) {
        // The launcher: a home of this run for everything on the private bus, the daemons that
        // the bus may start included, so that no keyring of the user is ever touched.
        QTemporaryDir home;
        if (!home.isValid() || !QDir(home.path()).mkpath("data") ||
            !QDir(home.path()).mkpath("run") || !QDir(home.path()).mkpath("cache") ||
            !QDir(home.path()).mkpath("config"))
            return 1;
        QFile::setPermissions(home.filePath("run"), QFileDevice::ReadOwner |
                                                        QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner);
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.filePath("run")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath("cache")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
        qputenv(BusMark, "1");
        QStringList args{"--", QString::fromLocal8Bit(argv[0])};
        for (int i = 1; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        const int code = QProcess::execute("dbus-run-session", args);
        // The daemon leaves with the bus; give it a moment before its files go.
        QThread::msleep(200);
        return code;
    }

    QCoreApplication app(argc, argv);
    // The keyring is unlocked with a password of this run and ends with the private bus.
    QProcess keyring;
    keyring.start("gnome-keyring-daemon", {"--unlock", "--components=secrets"});
    if (!keyring.waitForStarted(10000)) {
        std::fprintf(stderr, "gnome-keyring-daemon did not start\n");
        return 1;
    }
    keyring.write(QUuid::createUuid().toByteArray());
    keyring.closeWriteChannel();
    if (!keyring.waitForFinished(20000) || keyring.exitCode() != 0) {
        std::fprintf(stderr, "gnome-keyring-daemon failed: %s\n",
                     keyring.readAllStandardError().constData());
        return 1;
    }

    // The daemon creates its login collection a moment after it has been unlocked.
    {
        TKeychainCredentialStore probe("VostrelTestProbe", 5000);
        QElapsedTimer waited;
        waited.start();
        while (probe.Write("probe", "probe") != TCredentialStore::crOk) {
            if (waited.elapsed() > 20000) {
                std::fprintf(stderr, "the keyring never became ready\n");
                return 1;
            }
            QThread::msleep(100);
        }
        probe.Remove("probe");
    }

    TestKeyringVault test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keyringvault.moc"
