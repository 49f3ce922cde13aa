/*
 * Runs a store against a backend that keeps its medium in a string and an encryptor that turns the
 * tree into one key, and checks what happens around loading, saving, opening, closing and
 * destruction. Backend, encryptor and event hooks append to one shared log, so a test proves the
 * order of steps by comparing that log with a list. A save goes from the plain tree through
 * EncryptStore to DoSave and back through DecryptStore; a load goes through DoLoad and then
 * DecryptStore. Failure switches in the backend show which of these steps still run when the
 * medium raises an error. The remaining tests cover links between components, client notifications
 * and progress figures.
 */
#include "settings/rsStorage.h"

#include <QtTest>

#include <string>
#include <vector>

namespace {

using TLog = std::vector<std::string>;

// Keeps the medium as a section block of the root; can be told to fail.
class TMemoryBackend : public TrsStorageData {
public:
    TMemoryBackend(TComponent* owner, TLog& log) : TrsStorageData(owner), FLog(log) {}
    std::string Medium;
    // With this set, DoLoad raises only after the medium has been read into the store, so the tree
    // already holds the loaded content when the error travels up.
    bool FailLoad = false;
    // With this set, DoSave raises before Medium is assigned, so the earlier content of the medium
    // survives.
    bool FailSave = false;
    int Loads = 0;
    int Saves = 0;
    // Number of keys in the store at the moment of DoSave; -1 means that no save got that far.
    // With encryption it is 1 however many keys the plain tree has.
    int SavedKeyCount = -1;
    std::string SavedFirstKind;
    using TrsStorageData::DoProgress;
    // Puts work counts straight into the inherited counters, so DoProgress can be tested without a
    // real load or save.
    void SetCounters(int total, int done) {
        FTotal = total;
        FDone = done;
    }

protected:
    void DoLoad() override {
        ++Loads;
        FLog.push_back("DoLoad");
        TrsStorage* s = CurrentStore();
        TMemoryStream in(Medium.data(), static_cast<int64_t>(Medium.size()));
        // An empty medium loads nothing and leaves the tree alone, so a key that vanishes on
        // opening was removed by the store and not by this backend.
        if (!Medium.empty())
            s->LoadSectionFromStream("", in);
        if (FailLoad)
            throw EFOpenError("Cannot open file \"config.ini\". Permission denied");
    }
    void DoSave() override {
        ++Saves;
        FLog.push_back("DoSave");
        TrsStorage* s = CurrentStore();
        SavedKeyCount = s->KeyCount();
        if (FailSave)
            throw EFCreateError("Cannot create file \"config.ini\". No space left on device");
        TMemoryStream out;
        s->SaveSectionToStream("", out);
        Medium = out.ToString();
    }

private:
    TLog& FLog;
};

// Whole-store transform in the store's own terms: the tree becomes one binary key "\".
class TXorEncryptor : public TrsEncryptor {
public:
    // The log is held by reference and must outlive the component, because EncryptStore and
    // DecryptStore can still run while the owner is being destroyed.
    TXorEncryptor(TComponent* owner, TLog& log) : TrsEncryptor(owner), FLog(log) {}
    int Encrypts = 0;
    int Decrypts = 0;
    void EncryptStore() override {
        ++Encrypts;
        FLog.push_back("EncryptStore");
        TrsStorage* s = Storage();
        // A failed QVERIFY only returns from this method; the save that called it goes on.
        QVERIFY(s);
        TMemoryStream block;
        s->SaveSectionToStream("", block);
        std::string bytes = block.ToString();
        for (char& c : bytes)
            c ^= 0x5A;
        // The plain keys must go before the ciphertext is written, or they would reach the medium
        // beside it.
        s->Clear();
        TMemoryStream cipher(bytes.data(), static_cast<int64_t>(bytes.size()));
        s->WriteStream("\\", cipher);
    }
    void DecryptStore() override {
        ++Decrypts;
        FLog.push_back("DecryptStore");
        TrsStorage* s = Storage();
        QVERIFY(s);
        TMemoryStream cipher;
        // Without the cipher key, or with an empty one, the tree stays as it is. This is the path
        // taken after loading an empty medium.
        if (!s->KeyExists("\\") || s->ReadBinary("\\", cipher) == 0)
            return;
        std::string bytes = cipher.ToString();
        // XOR with the same byte undoes itself, so this loop is identical to the one in
        // EncryptStore.
        for (char& c : bytes)
            c ^= 0x5A;
        TMemoryStream block(bytes.data(), static_cast<int64_t>(bytes.size()));
        // Loading the root block has to replace the cipher key as well; the failure tests check
        // that "\" is gone afterwards.
        s->LoadSectionFromStream("", block);
    }

private:
    TLog& FLog;
};

// Keeps each notification it is sent as a pair of kind and text, in order of arrival. The set
// passed to the constructor chooses the kinds it asks for.
class TRecordingClient : public TrsStorageClient {
public:
    TRecordingClient(TComponent* owner, TrsStorageNotifications kinds) : TrsStorageClient(owner) {
        FNotifications = kinds;
    }
    std::vector<std::pair<int, std::string>> Received;
    void Notify(int kind, const std::string& text) override { Received.emplace_back(kind, text); }
};

// The handlers keep a reference to the log, so the log must live as long as the store can fire
// events.
void Hook(TrsStorage& store, TLog& log) {
    store.OnBeforeLoad = [&](TComponent*) { log.push_back("store.BeforeLoad"); };
    store.OnAfterLoad = [&](TComponent*) { log.push_back("store.AfterLoad"); };
    store.OnBeforeSave = [&](TComponent*) { log.push_back("store.BeforeSave"); };
    store.OnAfterSave = [&](TComponent*) { log.push_back("store.AfterSave"); };
}

void Hook(TrsStorageData& data, TLog& log) {
    data.OnBeforeLoad = [&](TComponent*) { log.push_back("data.BeforeLoad"); };
    data.OnAfterLoad = [&](TComponent*) { log.push_back("data.AfterLoad"); };
    data.OnBeforeSave = [&](TComponent*) { log.push_back("data.BeforeSave"); };
    data.OnAfterSave = [&](TComponent*) { log.push_back("data.AfterSave"); };
}

// A form-like owner with the three components in the program's creation order.
struct TFixture {
    // Declared first because the encryptor and the backend below bind to it during member
    // initialisation. It also outlives them, since the destructor body deletes the form before
    // members are destroyed.
    TLog log;
    TComponent* form = new TComponent();
    TrsStorage* store = new TrsStorage(form);
    TXorEncryptor* encryptor = new TXorEncryptor(form, log);
    TMemoryBackend* backend = new TMemoryBackend(form, log);
    TFixture() {
        store->SetStorageData(backend);
        store->SetEncryptor(encryptor);
        Hook(*store, log);
        Hook(*backend, log);
    }
    // The form owns the store, the encryptor and the backend, so deleting it frees them too. A
    // store that is still active then saves once more through the backend.
    ~TFixture() { delete form; }
};

} // namespace

// Qt Test calls each private slot as a separate test, and each one builds its own objects, so no
// state passes between them.
class TestRsStorageLifecycle : public QObject {
    Q_OBJECT

private slots:
    void saveRunsEncryptBackendDecrypt() {
        TFixture f;
        f.store->WriteString("\\login\\editusername.Text", "alice");
        f.store->WriteBoolean("\\login\\chkautologin.Checked", true);
        // Moves the root away from the top, so the test also shows that encryption and decryption
        // cover the whole tree and not just the current section.
        f.store->SetRootSection("login");
        f.store->Save();
        QCOMPARE(f.log, (TLog{"store.BeforeSave", "EncryptStore", "data.BeforeSave", "DoSave",
                              "data.AfterSave", "DecryptStore", "store.AfterSave"}));
        QCOMPARE(f.backend->SavedKeyCount, 1); // only the ciphertext reached the medium
        QCOMPARE(f.store->ReadString("\\login\\editusername.Text", ""), std::string("alice"));
        QVERIFY(f.store->ReadBoolean("\\login\\chkautologin.Checked", false));
    }

    void loadRunsBackendThenDecrypt() {
        TFixture f;
        f.store->WriteString("\\a\\k", "v");
        f.store->Save();
        f.store->Clear();
        // Linked after the first save and the Clear, so it can only hear of the load below.
        TRecordingClient client(nullptr, {snLoaded, snKeyAdded});
        client.SetStorage(f.store);
        f.log.clear();
        // Load is expected to put the root section back to the top; a different root beforehand
        // makes that visible.
        f.store->SetRootSection("elsewhere");
        f.store->Load();
        QCOMPARE(f.log, (TLog{"store.BeforeLoad", "data.BeforeLoad", "DoLoad", "data.AfterLoad",
                              "DecryptStore", "store.AfterLoad"}));
        QCOMPARE(f.store->ReadString("\\a\\k", ""), std::string("v"));
        QCOMPARE(f.store->RootSection(), std::string());
        // Delivery was suspended during the load: only snLoaded arrives.
        QCOMPARE(client.Received.size(), size_t(1));
        QCOMPARE(client.Received[0].first, int(snLoaded));
        QVERIFY(f.store->ClientList().Enabled());
        client.SetStorage(nullptr);
    }

    void inactiveEncryptorIsNeverCalled() {
        TFixture f;
        f.encryptor->SetActive(false);
        f.store->WriteInteger("\\x", 1);
        f.store->Save();
        f.store->Load();
        // The call counters carry this test: one plain key gives a saved key count of 1 with or
        // without encryption.
        QCOMPARE(f.encryptor->Encrypts, 0);
        QCOMPARE(f.encryptor->Decrypts, 0);
        QCOMPARE(f.backend->SavedKeyCount, 1);
    }

    void saveWithoutBackendFiresOnlyStoreEvents() {
        TLog log;
        TrsStorage store;
        Hook(store, log);
        store.Save();
        store.Load();
        // With no backend, both calls still succeed and fire the store's own events in pairs.
        QCOMPARE(log, (TLog{"store.BeforeSave", "store.AfterSave", "store.BeforeLoad",
                            "store.AfterLoad"}));
    }

    void closingSavesOnlyWhenOpenAndAsked() {
        TFixture f;
        f.store->SetActive(false); // never opened
        QCOMPARE(f.backend->Saves, 0);
        f.store->SetActive(true);
        QCOMPARE(f.backend->Loads, 1);
        // Without soSaveOnClose, closing an open store drops the link to the medium's state
        // without writing it.
        f.store->SetOptions({});
        f.store->SetActive(false);
        QCOMPARE(f.backend->Saves, 0);
        f.store->SetOptions({soSaveOnClose});
        f.store->SetActive(true);
        f.store->KeyWrapper().ReadProperties(nullptr); // creates the scratch stream
        QVERIFY(f.store->KeyWrapper().HasStream());
        f.store->SetActive(false);
        QCOMPARE(f.backend->Saves, 1);
        // Closing also releases the scratch stream of the key wrapper.
        QVERIFY(!f.store->KeyWrapper().HasStream());
        QVERIFY(!f.store->Active());
    }

    void openingReloads() {
        TFixture f;
        f.store->WriteInteger("\\stale", 1);
        f.backend->Medium.clear();
        f.store->SetActive(true);
        QVERIFY(f.store->Active());
        // DoLoad adds nothing from an empty medium, so opening itself must have emptied the tree.
        QVERIFY(!f.store->KeyExists("\\stale"));
    }

    // The backend failing inside Save must not leave the ciphertext in memory.
    void failedSaveLeavesPlainTree() {
        TFixture f;
        f.store->WriteString("\\login\\editusername.Text", "alice");
        f.store->SetRootSection("login");
        f.backend->FailSave = true;
        QVERIFY_THROWS_EXCEPTION(EFCreateError, f.store->Save());
        // After the error the backend's closing event and the decryption still run, but
        // store.AfterSave does not: it reports success only.
        QCOMPARE(f.log, (TLog{"store.BeforeSave", "EncryptStore", "data.BeforeSave", "DoSave",
                              "data.AfterSave", "DecryptStore"}));
        QCOMPARE(f.store->KeyCount(), 1);
        QCOMPARE(f.store->ReadString("\\login\\editusername.Text", ""), std::string("alice"));
        QVERIFY(!f.store->KeyExists("\\"));
    }

    void failedLoadDecryptsAndResumesDelivery() {
        TFixture f;
        f.store->WriteString("\\a\\k", "v");
        f.store->Save();
        f.store->Clear();
        f.backend->FailLoad = true;
        TRecordingClient client(nullptr, {snKeyAdded});
        client.SetStorage(f.store);
        // The ciphertext is already in the tree when the backend raises, so decryption must still
        // run for "\a\k" to be readable below.
        QVERIFY_THROWS_EXCEPTION(EFOpenError, f.store->Load());
        QVERIFY(f.store->ClientList().Enabled());
        QCOMPARE(f.store->ReadString("\\a\\k", ""), std::string("v"));
        QVERIFY(!f.store->KeyExists("\\"));
        // Drops whatever came earlier, so the count of 1 belongs to the single write that follows
        // and proves that delivery works again.
        client.Received.clear();
        f.store->WriteInteger("\\b", 1);
        QCOMPARE(client.Received.size(), size_t(1));
        client.SetStorage(nullptr);
    }

    // A failed change of state leaves the store in the state it had before: closed after a failed
    // open, open after a failed close.
    void failedOpenLeavesInactiveFailedCloseLeavesActive() {
        TFixture f;
        f.backend->FailLoad = true;
        QVERIFY_THROWS_EXCEPTION(EFOpenError, f.store->SetActive(true));
        QVERIFY(!f.store->Active());
        f.backend->FailLoad = false;
        f.store->SetActive(true);
        f.backend->FailSave = true;
        QVERIFY_THROWS_EXCEPTION(EFCreateError, f.store->SetActive(false));
        QVERIFY(f.store->Active());
        // The store is still active, so destroying the fixture saves again; that save must not
        // raise inside a destructor.
        f.backend->FailSave = false;
    }

    void backendDestroyedFirstSavesWithEncryptor() {
        TLog log;
        std::string medium;
        {
            TComponent* form = new TComponent();
            auto* store = new TrsStorage(form);
            auto* encryptor = new TXorEncryptor(form, log);
            auto* backend = new TMemoryBackend(form, log);
            store->SetStorageData(backend);
            store->SetEncryptor(encryptor);
            store->SetActive(true);
            store->WriteString("\\login\\editusername.Text", "bob");
            // Removes the entries of the opening load, so only the steps caused by deleting the
            // form are compared.
            log.clear();
            delete form;
        }
        // The backend must save while the encryptor is still alive. A single DoSave also shows
        // that the store does not save a second time when its own turn comes.
        QCOMPARE(log, (TLog{"EncryptStore", "DoSave", "DecryptStore"}));
    }

    void deferredActivationHappensInLoaded() {
        TLog log;
        TComponent* form = new TComponent();
        form->BeginLoading();
        auto* store = new TrsStorage(form);
        // While the form is loading, this only records the wish to open: Active() already answers
        // true, but nothing is read even after the backend is linked.
        store->SetActive(true);
        QVERIFY(store->Active());
        auto* encryptor = new TXorEncryptor(form, log);
        auto* backend = new TMemoryBackend(form, log);
        store->SetStorageData(backend);
        store->SetEncryptor(encryptor);
        QCOMPARE(backend->Loads, 0);
        // The open happens here, when both links are in place. Opening any earlier would read
        // without the encryptor.
        form->EndLoading();
        QCOMPARE(backend->Loads, 1);
        QCOMPARE(encryptor->Decrypts, 1);
        QVERIFY(store->Active());
        QVERIFY(!store->IsLoading());
        delete form;
    }

    void closingBeforeTheDeferredOpenDoesNotSave() {
        TLog log;
        TComponent* form = new TComponent();
        form->BeginLoading();
        auto* store = new TrsStorage(form);
        auto* backend = new TMemoryBackend(form, log);
        store->SetStorageData(backend);
        // Not read in this test; a load or a save would show in the counters and in the log.
        backend->Medium = "kept";
        store->SetActive(true);
        store->SetActive(false);
        form->EndLoading();
        QCOMPARE(backend->Loads, 0);
        QCOMPARE(backend->Saves, 0);
        QVERIFY(!store->Active());
        delete form;
        // Compared after the form is gone, so a save during destruction would be caught too.
        QCOMPARE(log, TLog{});
    }

    void standaloneBackendDestructionOnlyUnlinks() {
        TFixture f;
        f.store->SetActive(true);
        TMemoryBackend* other = new TMemoryBackend(nullptr, f.log);
        // Linking a new backend must unlink the old one on both sides: its current store becomes
        // null and its list of stores becomes empty.
        f.store->SetStorageData(other);
        QCOMPARE(f.backend->CurrentStore(), static_cast<TrsStorage*>(nullptr));
        QVERIFY(f.backend->Stores().empty());
        QCOMPARE(other->CurrentStore(), f.store);
        delete other;
        QCOMPARE(f.store->StorageData(), static_cast<TrsStorageData*>(nullptr));
        QVERIFY(f.store->Active());
        // Gives the fixture its own backend back, so teardown runs with the usual set of
        // components.
        f.store->SetStorageData(f.backend);
    }

    void encryptorDestroyedUnlinks() {
        TFixture f;
        // The form still exists, so the encryptor has to leave its owner's list here, or the form
        // would delete it a second time. The pointer in the fixture dangles from now on.
        delete f.encryptor;
        QCOMPARE(f.store->Encryptor(), static_cast<TrsEncryptor*>(nullptr));
        f.store->Save();
        QCOMPARE(f.backend->Saves, 1);
    }

    void clientsAndNotifications() {
        TrsStorage* store = new TrsStorage();
        TRecordingClient a(nullptr, {snKeyAdded, snKeyDeleting, snSectionCreated, snCleared,
                                     snRootSectionChanged, snSectionCleared});
        TRecordingClient* b = new TRecordingClient(nullptr, {snKeyAdded});
        TRecordingClient none(nullptr, {});
        a.SetStorage(store);
        b->SetStorage(store);
        none.SetStorage(store);
        QCOMPARE(store->ClientList().Count(), 3);
        // Count() covers linked clients, while RowCount() covers those asking for one kind: a and
        // b want snKeyAdded, the third wants nothing.
        QCOMPARE(store->ClientList().RowCount(snKeyAdded), 2);
        store->WriteInteger("\\s\\k", 1);
        store->CreateSection("\\s\\t");
        store->SetRootSection("s");
        store->ClearCurrentSection();
        b->SetEnabled(false);
        store->WriteInteger("\\x", 2);
        store->Clear();
        using TItem = std::pair<int, std::string>;
        // Key messages carry the bare key name, section messages the path. The section "s" that
        // comes into being with its first key is not announced, and clearing reports one message
        // instead of snKeyDeleting for each key.
        QCOMPARE(a.Received, (std::vector<TItem>{{snKeyAdded, "k"},
                                                 {snSectionCreated, "s\\t"},
                                                 {snRootSectionChanged, "s"},
                                                 {snSectionCleared, "s"},
                                                 {snKeyAdded, "x"},
                                                 {snCleared, ""}}));
        QCOMPARE(b->Received, (std::vector<TItem>{{snKeyAdded, "k"}}));
        QVERIFY(none.Received.empty());
        delete b;
        QCOMPARE(store->ClientList().Count(), 2);
        QCOMPARE(store->ClientList().RowCount(snKeyAdded), 1);
        delete store;
        // The store's destructor must reset the clients' pointers, because these clients outlive
        // it.
        QCOMPARE(a.Storage(), static_cast<TrsStorage*>(nullptr));
        QCOMPARE(none.Storage(), static_cast<TrsStorage*>(nullptr));
    }

    void destructionClearsThroughDeletingStep() {
        TrsStorage* store = new TrsStorage();
        std::vector<std::string> deleted;
        store->OnKeyDeletion = [&](TComponent*, const std::string& key) { deleted.push_back(key); };
        store->WriteInteger("\\b", 1);
        store->WriteInteger("\\a\\x", 1);
        store->WriteInteger("\\a", 1);
        delete store;
        // Within a section keys go in sorted order, not in the order written, and the root's keys
        // go before those of its subsections: a, b, then x of section a. A key and a section may
        // share the name "a".
        QCOMPARE(deleted, (std::vector<std::string>{"a", "b", "x"}));
    }

    void progressReportsGrowingPercentages() {
        TLog log;
        TMemoryBackend backend(nullptr, log);
        std::vector<int> seen;
        backend.OnProgress = [&](TComponent*, int percent) { seen.push_back(percent); };
        backend.SetCounters(0, 0);
        backend.DoProgress(); // no total: nothing
        for (int done = 0; done <= 3; ++done) {
            backend.SetCounters(3, done);
            backend.DoProgress();
            backend.DoProgress();
        }
        // Percentages are cut, not rounded: 2 of 3 gives 66. The second call with the same
        // counters reports nothing, since the figure has not grown.
        QCOMPARE(seen, (std::vector<int>{0, 33, 66, 100}));
    }
};

QTEST_GUILESS_MAIN(TestRsStorageLifecycle)
#include "tst_rsstoragelifecycle.moc"
