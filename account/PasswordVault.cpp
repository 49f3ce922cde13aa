/*
 * Moves the stored password between the settings store and the credential store by hooking the
 * settings store's save and load events. Sync hands over a changed password; the answer sets
 * FFiled, and with it BeforeSave may blank the password for the write and AfterSave put it back.
 * AfterLoad starts afresh and either hands over a password found in the file or reads one back.
 * Underneath, a keychain job runs in one of two ways: RunJob waits in a local event loop, StartJob
 * returns and reports through a callback.
 */
#include "account/PasswordVault.h"

#include "platform/core/TextCodec.h"
#include "platform/http/ModalWait.h"
#include "settings/rsStorage.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <algorithm>

namespace {

// Runs one job to its end or the time-out. True when it finished; the caller then owns it and
// reads its result. A job that timed out frees itself whenever it finishes.
bool RunJob(QKeychain::Job* job, int timeoutMs) {
    // A job deletes itself after finishing by default, which would take the result away before the
    // caller reads it.
    job->setAutoDelete(false);
    if (!QCoreApplication::instance()) {
        delete job;
        return false;
    }
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    TModalWait::TScope wait;
    job->start();
    // A job may finish inside start(); the quit() it then calls has no effect on a loop that is
    // not running yet, and exec() would sit out the whole time-out.
    if (!finished) {
        timer.start(timeoutMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // The handler above is bound to loop, so it is disconnected when loop goes out of scope and a
    // late finish does not touch these locals.
    if (!finished)
        job->setAutoDelete(true);
    return finished;
}

TCredentialStore::TResult ResultOf(const QKeychain::Job& job) {
    switch (job.error()) {
    case QKeychain::NoError:
        return TCredentialStore::crOk;
    case QKeychain::EntryNotFound:
        return TCredentialStore::crNotFound;
    default:
        return TCredentialStore::crUnavailable;
    }
}

void Wipe(std::string& secret) {
    // Overwritten before clear(), which by itself only resets the length and leaves the characters
    // in the buffer.
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

} // namespace

TKeychainCredentialStore::TKeychainCredentialStore(QString Service, int TimeoutMs)
    : FService(std::move(Service)), FTimeoutMs(TimeoutMs) {}

TCredentialStore::TResult TKeychainCredentialStore::Read(const QString& Key, QByteArray& Secret) {
    Secret.clear();
    auto* job = new QKeychain::ReadPasswordJob(FService);
    job->setKey(Key);
    // On false the job is no longer the caller's: RunJob has deleted it or left it to delete
    // itself.
    if (!RunJob(job, FTimeoutMs))
        return crUnavailable;
    const TResult result = ResultOf(*job);
    if (result == crOk)
        Secret = job->binaryData();
    job->deleteLater();
    return result;
}

TCredentialStore::TResult TKeychainCredentialStore::Write(const QString& Key,
                                                          const QByteArray& Secret) {
    auto* job = new QKeychain::WritePasswordJob(FService);
    job->setKey(Key);
    job->setBinaryData(Secret);
    if (!RunJob(job, FTimeoutMs))
        return crUnavailable;
    const TResult result = ResultOf(*job);
    job->deleteLater();
    return result;
}

TCredentialStore::TResult TKeychainCredentialStore::Remove(const QString& Key) {
    auto* job = new QKeychain::DeletePasswordJob(FService);
    job->setKey(Key);
    if (!RunJob(job, FTimeoutMs))
        return crUnavailable;
    const TResult result = ResultOf(*job);
    job->deleteLater();
    return result;
}

namespace {

// Starts a job that frees itself; Done runs once, when it finishes or at the time-out.
void StartJob(QKeychain::Job* job, int timeoutMs, TCredentialStore::TDone done) {
    if (!QCoreApplication::instance()) {
        delete job;
        done(TCredentialStore::crUnavailable);
        return;
    }
    job->setAutoDelete(true);
    // Shared, because the finish and time-out handlers hold separate copies of the lambda and must
    // see the same callback being used up.
    auto pending = std::make_shared<TCredentialStore::TDone>(std::move(done));
    auto finish = [pending](TCredentialStore::TResult result) {
        if (!*pending)
            return;
        // Taken out and cleared before the call, so a second finish, even one raised from inside
        // the callback, finds nothing to run.
        const TCredentialStore::TDone once = std::move(*pending);
        *pending = nullptr;
        once(result);
    };
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [finish](QKeychain::Job* finished) { finish(ResultOf(*finished)); });
    // The job is the timer's context: once it is deleted, the time-out no longer fires. The
    // time-out only reports; the job keeps running.
    QTimer::singleShot(timeoutMs, job, [finish] { finish(TCredentialStore::crUnavailable); });
    job->start();
}

} // namespace

void TKeychainCredentialStore::WriteLater(const QString& Key, const QByteArray& Secret,
                                          TDone Done) {
    auto* job = new QKeychain::WritePasswordJob(FService);
    job->setKey(Key);
    job->setBinaryData(Secret);
    StartJob(job, FTimeoutMs, std::move(Done));
}

void TKeychainCredentialStore::RemoveLater(const QString& Key, TDone Done) {
    auto* job = new QKeychain::DeletePasswordJob(FService);
    job->setKey(Key);
    StartJob(job, FTimeoutMs, std::move(Done));
}

TPasswordVault::TPasswordVault(TrsStorage* AStorage, std::unique_ptr<TCredentialStore> Credentials)
    : TComponent(AStorage), FStorage(AStorage), FCredentials(std::move(Credentials)) {
    if (!FStorage)
        return;
    // Earlier handlers are chained, not replaced. They run before BeforeSave, so the vault judges
    // the values they leave, and after AfterSave and AfterLoad, so they find the password back in
    // place.
    FPrevBeforeSave = FStorage->OnBeforeSave;
    FStorage->OnBeforeSave = [this](TComponent* sender) {
        if (FPrevBeforeSave)
            FPrevBeforeSave(sender);
        BeforeSave();
    };
    FPrevAfterSave = FStorage->OnAfterSave;
    FStorage->OnAfterSave = [this](TComponent* sender) {
        AfterSave();
        if (FPrevAfterSave)
            FPrevAfterSave(sender);
    };
    FPrevAfterLoad = FStorage->OnAfterLoad;
    FStorage->OnAfterLoad = [this](TComponent* sender) {
        AfterLoad();
        if (FPrevAfterLoad)
            FPrevAfterLoad(sender);
    };
}

TPasswordVault* TPasswordVault::Attach(TrsStorage* AStorage,
                                       std::unique_ptr<TCredentialStore> Credentials) {
    return new TPasswordVault(AStorage, std::move(Credentials));
}

TPasswordVault::~TPasswordVault() {
    Wipe(FHeldPassword);
    Wipe(FFiledPassword);
}

void TPasswordVault::BeforeDestruction() {
    // The hooks capture this, so they must be off the store before the object goes.
    Unhook();
    TComponent::BeforeDestruction();
}

void TPasswordVault::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FStorage)
        FStorage = nullptr;
}

void TPasswordVault::Unhook() {
    if (!FStorage)
        return;
    FStorage->OnBeforeSave = std::move(FPrevBeforeSave);
    FStorage->OnAfterSave = std::move(FPrevAfterSave);
    FStorage->OnAfterLoad = std::move(FPrevAfterLoad);
    FStorage = nullptr;
}

QString TPasswordVault::CredentialKey() {
    const std::string user = FStorage->ReadString(kLoginUserName.Path(), "");
    return QString::fromStdU16String(TTextCodec::AnsiToUtf16(user));
}

void TPasswordVault::Sync() {
    if (!FStorage || !FCredentials)
        return;
    const int index = FStorage->FindKey(kLoginPassword.Path(), false);
    if (index < 0 || FStorage->KeyItems(index).Kind != ktString)
        return;
    std::string password = FStorage->KeyItems(index).Data;
    const auto wipe = qScopeGuard([&password] { Wipe(password); });
    const QString key = CredentialKey();
    if (key.isEmpty())
        return; // nothing to file it under: the file keeps it
    // A pending hand-over counts as well, so a second Sync does not send the same password twice.
    // A failed write leaves both flags false, and the next Sync tries again.
    if ((FFiled || FPending) && key == FFiledKey && password == FFiledPassword)
        return;
    // All of this is set before the call, since a store that answers at once runs the callback
    // inside it; set afterwards, these values would overwrite the result.
    Wipe(FFiledPassword);
    FFiled = false;
    FPending = true;
    FFiledKey = key;
    FFiledPassword = password;
    // If one password goes out as request 1 and a changed one as request 2, the late answer to 1
    // finds FRequest at 2 and is dropped.
    const unsigned request = ++FRequest;
    const std::weak_ptr<int> alive = FAlive;
    if (password.empty()) {
        // A password the learner cleared must not come back from the credential store.
        FCredentials->RemoveLater(key, [this, alive, request](TCredentialStore::TResult) {
            // The expiry test comes first: FRequest is read through this, which is dead once
            // FAlive is gone.
            if (alive.expired() || request != FRequest)
                return;
            FPending = false;
            FFiled = true;
        });
        return;
    }
    QByteArray secret(password.data(), qsizetype(password.size()));
    // Where no credential store answers, the file keeps the password.
    FCredentials->WriteLater(key, secret, [this, alive, request](TCredentialStore::TResult result) {
        if (alive.expired() || request != FRequest)
            return;
        FPending = false;
        FFiled = result == TCredentialStore::crOk;
        if (!FFiled)
            Wipe(FFiledPassword);
    });
    secret.fill('\0');
}

void TPasswordVault::BeforeSave() {
    FHolding = false;
    Wipe(FHeldPassword);
    if (!FStorage || !FFiled || FFiledPassword.empty())
        return;
    const int index = FStorage->FindKey(kLoginPassword.Path(), false);
    if (index < 0 || FStorage->KeyItems(index).Kind != ktString)
        return;
    // Only what the credential store took leaves the file; no call here, the save is at once.
    if (FStorage->KeyItems(index).Data != FFiledPassword || CredentialKey() != FFiledKey)
        return;
    FHeldPassword = FFiledPassword;
    FHolding = true;
    // The key stays, with an empty text: AfterLoad asks the credential store only when it finds
    // the key.
    FStorage->WriteString(kLoginPassword.Path(), std::string());
}

void TPasswordVault::AfterSave() {
    if (!FHolding)
        return;
    FHolding = false;
    if (FStorage)
        FStorage->WriteString(kLoginPassword.Path(), FHeldPassword);
    Wipe(FHeldPassword);
}

void TPasswordVault::AfterLoad() {
    Wipe(FFiledPassword);
    FFiled = false;
    FPending = false;
    ++FRequest; // what was handed over before is forgotten
    if (!FStorage || !FCredentials)
        return;
    const int index = FStorage->FindKey(kLoginPassword.Path(), false);
    if (index < 0)
        return;
    const TrsKeyItem& item = FStorage->KeyItems(index);
    if (item.Kind != ktString)
        return;
    if (!item.Data.empty()) {
        // A file that still holds the password: taken as it is, and handed over now.
        Sync();
        return;
    }
    const QString key = CredentialKey();
    if (key.isEmpty())
        return;
    QByteArray secret;
    if (FCredentials->Read(key, secret) == TCredentialStore::crOk && !secret.isEmpty()) {
        FStorage->WriteString(kLoginPassword.Path(), secret.toStdString());
        // Marked as filed, so that the next Sync makes no call and the next save blanks the
        // password again.
        FFiled = true;
        FFiledKey = key;
        FFiledPassword = secret.toStdString();
    }
    secret.fill('\0');
}
