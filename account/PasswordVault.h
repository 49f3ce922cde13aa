#pragma once

#include "platform/core/Component.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <string>

class TrsStorage;

// The desktop's credential store, narrowed to what the password vault needs.
class TCredentialStore {
public:
    enum TResult {
        crOk,
        crNotFound,    // the store answered: no secret under that key
        crUnavailable, // no credential store answered (none running, refused, timed out)
    };
    virtual ~TCredentialStore() = default;
    virtual TResult Read(const QString& Key, QByteArray& Secret) = 0;
    virtual TResult Write(const QString& Key, const QByteArray& Secret) = 0;
    virtual TResult Remove(const QString& Key) = 0;
};

// The credential store through QtKeychain, under the service name given (the program's). Each call
// waits for its job in a local event loop that keeps the windows painting but takes no user input,
// inside a TModalWait, and gives up after the time-out; a job that is still running then finishes
// and frees itself later.
class TKeychainCredentialStore : public TCredentialStore {
public:
    explicit TKeychainCredentialStore(QString Service, int TimeoutMs = 20000);
    TResult Read(const QString& Key, QByteArray& Secret) override;
    TResult Write(const QString& Key, const QByteArray& Secret) override;
    TResult Remove(const QString& Key) override;

    const QString& Service() const { return FService; }

private:
    QString FService;
    int FTimeoutMs;
};

// Keeps the learner's password out of the settings file. Just before the store saves, a password
// under PasswordPath goes to the credential store, keyed by the user name under UserNamePath, and
// the store holds an empty text there while the file is written; right after the save the store
// holds the password again. After a load, an empty password is filled from the credential store.
// A password the file still holds is left as it is (and moves at the next save); where no
// credential store answers, the file keeps the password. In memory the store therefore always
// holds what it would hold without the vault.
//
// Create it owned by the store, before the store's first load: it lives exactly as long as the
// store and so sees the store's last save on its way out.
class TPasswordVault : public TComponent {
public:
    static constexpr const char* PasswordPath = "\\login\\editpassword.Text";
    static constexpr const char* UserNamePath = "\\login\\editusername.Text";

    TPasswordVault(TrsStorage* AStorage, std::unique_ptr<TCredentialStore> Credentials);
    // Creates a vault owned by the store; what the main window calls.
    static TPasswordVault* Attach(TrsStorage* AStorage,
                                  std::unique_ptr<TCredentialStore> Credentials);
    ~TPasswordVault() override;
    std::string ClassName() const override { return "TPasswordVault"; }

    TrsStorage* Storage() const { return FStorage; }
    TCredentialStore* Credentials() const { return FCredentials.get(); }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void BeforeDestruction() override;

private:
    void Unhook();
    void BeforeSave();
    void AfterSave();
    void AfterLoad();
    // The key the secret is filed under: the user name in UTF-8; "" when there is none.
    QString CredentialKey();

    TrsStorage* FStorage;
    std::unique_ptr<TCredentialStore> FCredentials;
    TNotifyEvent FPrevBeforeSave, FPrevAfterSave, FPrevAfterLoad;
    bool FHolding = false; // the password is out of the store while it saves
    std::string FHeldPassword;
};
