#include "VaultTestSupport.h"

#include <QtTest>

namespace {
const std::string Password = kLoginPassword.Path();
const std::string UserName = kLoginUserName.Path();
} // namespace

class TestPasswordVault : public QObject {
    Q_OBJECT

    std::map<QString, QByteArray> FSecrets;
    QStringList FCalls;

    // A store with the memory backend and a vault over the fake; both owned by the store.
    struct TRig {
        std::unique_ptr<TrsStorage> StorePtr{new TrsStorage};
        TrsStorage& Store{*StorePtr};
        TMemoryBackend* Backend;
        TFakeCredentialStore* Fake;
        TPasswordVault* Vault;
        TRig(std::map<QString, QByteArray>* secrets, QStringList* calls, bool available = true)
            : Backend(new TMemoryBackend(&Store)) {
            Store.SetStorageData(Backend);
            auto fake = std::make_unique<TFakeCredentialStore>(secrets, calls);
            fake->Available = available;
            Fake = fake.get();
            Vault = TPasswordVault::Attach(&Store, std::move(fake));
        }
    };

private slots:
    void init() {
        FSecrets.clear();
        FCalls.clear();
    }

    // The password goes to the credential store when it changes; the save makes no call.
    void changedPasswordIsHandedOver() {
        TRig rig(&FSecrets, &FCalls);
        rig.Store.WriteString(UserName, "\xd1\xa7\xc9\xfa"); // GBK for a Chinese name
        rig.Store.WriteString(Password, "s3cret");
        rig.Vault->Sync();
        const QString key = QString::fromUtf8("\xe5\xad\xa6\xe7\x94\x9f");
        QCOMPARE(FCalls, QStringList({"write " + key}));
        QCOMPARE(FSecrets[key], QByteArray("s3cret"));
        rig.Vault->Sync(); // nothing changed: no call
        rig.Store.Save();
        QCOMPARE(FCalls.size(), 1);
        QCOMPARE(FileValue(rig.Backend->File, Password), std::string());
        QCOMPARE(FileValue(rig.Backend->File, UserName), std::string("\xd1\xa7\xc9\xfa"));
        // In memory nothing changed.
        QCOMPARE(rig.Store.ReadString(Password, ""), std::string("s3cret"));

        // Another password, then another learner: each handed over once.
        rig.Store.WriteString(Password, "second");
        rig.Vault->Sync();
        rig.Store.WriteString(UserName, "bob");
        rig.Vault->Sync();
        QCOMPARE(FCalls, QStringList({"write " + key, "write " + key, "write bob"}));
        QCOMPARE(FSecrets["bob"], QByteArray("second"));
        rig.Store.Save();
        QCOMPARE(FCalls.size(), 3);
        QCOMPARE(FileValue(rig.Backend->File, Password), std::string());
    }

    // A password the credential store was not given stays in the file: the save asks nothing.
    void saveNeverCallsTheCredentialStore() {
        TRig rig(&FSecrets, &FCalls);
        rig.Store.WriteString(UserName, "alice");
        rig.Store.WriteString(Password, "handed");
        rig.Vault->Sync();
        rig.Store.WriteString(Password, "not handed");
        rig.Store.Save();
        QCOMPARE(FCalls, QStringList({"write alice"}));
        QCOMPARE(FileValue(rig.Backend->File, Password), std::string("not handed"));
        QCOMPARE(FSecrets["alice"], QByteArray("handed"));
    }

    void loadFillsTheEmptyPassword() {
        FSecrets["alice"] = "from keyring";
        TRig rig(&FSecrets, &FCalls);
        {
            TrsStorage plain;
            plain.WriteString(UserName, "alice");
            plain.WriteString(Password, "");
            TMemoryStream stream;
            plain.SaveSectionToStream("", stream);
            rig.Backend->File = stream.ToString();
        }
        rig.Store.Load();
        QCOMPARE(rig.Store.ReadString(Password, ""), std::string("from keyring"));
        QCOMPARE(FCalls, QStringList({"read alice"}));
    }

    void fileThatStillHoldsThePassword() {
        FSecrets["alice"] = "stale";
        TRig rig(&FSecrets, &FCalls);
        rig.Store.WriteString(UserName, "alice");
        rig.Store.WriteString(Password, "in the file");
        TMemoryStream stream;
        rig.Store.SaveSectionToStream("", stream);
        rig.Backend->File = stream.ToString();
        rig.Store.Clear();
        rig.Store.Load();
        QCOMPARE(rig.Store.ReadString(Password, ""), std::string("in the file"));
        // Handed over at the load, not at the save.
        QCOMPARE(FCalls, QStringList({"write alice"}));
        QCOMPARE(FSecrets["alice"], QByteArray("in the file"));
        rig.Store.Save();
        QCOMPARE(FCalls.size(), 1);
        QCOMPARE(FileValue(rig.Backend->File, Password), std::string());
    }

    void noCredentialStoreKeepsThePasswordInTheFile() {
        TRig rig(&FSecrets, &FCalls, false);
        rig.Store.WriteString(UserName, "alice");
        rig.Store.WriteString(Password, "pw");
        rig.Vault->Sync();
        rig.Store.Save();
        QCOMPARE(FileValue(rig.Backend->File, Password), std::string("pw"));
        QCOMPARE(rig.Store.ReadString(Password, ""), std::string("pw"));
        // Loading an empty password without an answer leaves it empty.
        rig.Store.WriteString(Password, "");
        rig.Vault->Sync();
        rig.Store.Save();
        rig.Store.Reload();
        QCOMPARE(rig.Store.ReadString(Password, "?"), std::string());
        QVERIFY(rig.Store.KeyExists(Password));
    }

    void clearedPasswordLeavesTheCredentialStore() {
        FSecrets["alice"] = "old";
        TRig rig(&FSecrets, &FCalls);
        rig.Store.WriteString(UserName, "alice");
        rig.Store.WriteString(Password, "");
        rig.Vault->Sync();
        QCOMPARE(FCalls, QStringList({"remove alice"}));
        QVERIFY(!FSecrets.count("alice"));
        rig.Store.Save();
        rig.Store.Reload();
        QCOMPARE(rig.Store.ReadString(Password, "?"), std::string());
    }

    void withoutUserNameTheFileKeepsIt() {
        TRig rig(&FSecrets, &FCalls);
        rig.Store.WriteString(Password, "pw");
        rig.Vault->Sync();
        rig.Store.Save();
        QCOMPARE(FileValue(rig.Backend->File, Password), std::string("pw"));
        QVERIFY(FCalls.isEmpty());
    }

    void noPasswordKeyTouchesNothing() {
        TRig rig(&FSecrets, &FCalls);
        rig.Store.WriteString(UserName, "alice");
        rig.Store.Save();
        rig.Store.Reload();
        QVERIFY(FCalls.isEmpty());
        QVERIFY(!rig.Store.KeyExists(Password));
    }

    void storeHandlersStillRun() {
        FSecrets["alice"] = "kept";
        auto storePtr = Make<TrsStorage>();
        TrsStorage& store = *storePtr;
        auto* backend = new TMemoryBackend(&store);
        store.SetStorageData(backend);
        QStringList log;
        store.OnBeforeSave = [&](TComponent*) {
            log << "before save " + QString::fromStdString(store.ReadString(Password, ""));
        };
        store.OnAfterSave = [&](TComponent*) {
            log << "after save " + QString::fromStdString(store.ReadString(Password, ""));
        };
        store.OnAfterLoad = [&](TComponent*) {
            log << "after load " + QString::fromStdString(store.ReadString(Password, ""));
        };
        TPasswordVault* vault = TPasswordVault::Attach(
            &store, std::make_unique<TFakeCredentialStore>(&FSecrets, &FCalls));
        store.WriteString(UserName, "alice");
        store.WriteString(Password, "pw");
        vault->Sync();
        store.Save();
        store.Reload();
        QCOMPARE(log, QStringList({"before save pw", "after save pw", "after load pw"}));
    }

    // The hand-over does not wait for the store's answer; until it came, the file keeps the
    // password. An answer for a password that changed meanwhile counts for nothing.
    void handOverDoesNotWaitForTheAnswer() {
        TrsStorage& store = *new TrsStorage;
        std::unique_ptr<TrsStorage> owner(&store);
        auto* backend = new TMemoryBackend(&store);
        store.SetStorageData(backend);
        auto late = std::make_unique<TLateCredentialStore>(&FSecrets, &FCalls);
        TLateCredentialStore* credentials = late.get();
        TPasswordVault* vault = TPasswordVault::Attach(&store, std::move(late));
        store.WriteString(UserName, "alice");
        store.WriteString(Password, "first");
        vault->Sync();
        QCOMPARE(credentials->Waiting.size(), size_t(1));
        QVERIFY(FCalls.isEmpty()); // asked, not answered
        vault->Sync();             // the same again: not asked twice
        QCOMPARE(credentials->Waiting.size(), size_t(1));
        store.Save();
        QCOMPARE(FileValue(backend->File, Password), std::string("first"));

        store.WriteString(Password, "second");
        vault->Sync();
        QCOMPARE(credentials->Waiting.size(), size_t(2));
        credentials->AnswerNext(); // "first" taken, but the learner's password is "second" now
        QCOMPARE(FSecrets["alice"], QByteArray("first"));
        store.Save();
        QCOMPARE(FileValue(backend->File, Password), std::string("second"));
        credentials->AnswerNext();
        store.Save();
        QCOMPARE(FileValue(backend->File, Password), std::string());
        QCOMPARE(store.ReadString(Password, ""), std::string("second"));
        QCOMPARE(FSecrets["alice"], QByteArray("second"));

        // A cleared password leaves the store once that answers.
        store.WriteString(Password, "");
        vault->Sync();
        QCOMPARE(FSecrets.count("alice"), size_t(1));
        credentials->AnswerNext();
        QCOMPARE(FSecrets.count("alice"), size_t(0));
    }

    // An answer that comes after the program's store (and with it the vault) is gone.
    void answerAfterTheEnd() {
        auto* store = new TrsStorage;
        store->SetStorageData(new TMemoryBackend(store));
        auto late = std::make_unique<TLateCredentialStore>(&FSecrets, &FCalls);
        TLateCredentialStore* credentials = late.get();
        TPasswordVault* vault = TPasswordVault::Attach(store, std::move(late));
        store->WriteString(UserName, "alice");
        store->WriteString(Password, "pw");
        vault->Sync();
        QCOMPARE(credentials->Waiting.size(), size_t(1));
        // The answer outlives the store that asked (as a job of the desktop's store does).
        TCredentialStore::TDone answer = std::move(credentials->Waiting.front().Done);
        delete store;
        answer(TCredentialStore::crOk); // finds the vault gone and touches nothing
    }

    // As in the program: the backend is created after the store, goes first when their owner is
    // destroyed, and the store saves on its way out with the vault still there.
    void lastSaveOnTheWayOut() {
        auto* owner = new TComponent;
        auto* store = new TrsStorage(owner);
        auto* backend = new TMemoryBackend(owner);
        store->SetStorageData(backend);
        store->SetActive(true);
        TPasswordVault* vault = TPasswordVault::Attach(
            store, std::make_unique<TFakeCredentialStore>(&FSecrets, &FCalls));
        store->WriteString(UserName, "bob");
        store->WriteString(Password, "bye");
        vault->Sync();
        const qsizetype callsBefore = FCalls.size();
        QString fileSeen = "<not saved>";
        backend->OnAfterSave = [&](TComponent* sender) {
            fileSeen = QString::fromStdString(
                FileValue(static_cast<TMemoryBackend*>(sender)->File, Password));
        };
        delete owner;
        QCOMPARE(FSecrets["bob"], QByteArray("bye"));
        QCOMPARE(fileSeen, QString(""));
        QCOMPARE(FCalls.size(), callsBefore); // the last save asked nothing
    }
};

QTEST_GUILESS_MAIN(TestPasswordVault)
#include "tst_passwordvault.moc"
