#pragma once

#include "VostrelConfig.h"
#include "account/LoginSettings.h"
#include "platform/core/Component.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class TrsStorage;

// The service name the program's passwords are filed under in the desktop's credential store
// ("Vostrel"; the demo's build has its own, so that it never touches an install's).
inline constexpr char CredentialService[] = VOSTREL_CREDENTIAL_SERVICE;

// The desktop's credential store, narrowed to what the password vault needs.
class TCredentialStore {
public:
    enum TResult {
        crOk,
        crNotFound,    // the store answered: no secret under that key
        crUnavailable, // no credential store answered (none running, refused, timed out)
    };
    using TDone = std::function<void(TResult)>;
    virtual ~TCredentialStore() = default;
    virtual TResult Read(const QString& Key, QByteArray& Secret) = 0;
    virtual TResult Write(const QString& Key, const QByteArray& Secret) = 0;
    virtual TResult Remove(const QString& Key) = 0;
    // The same without waiting: Done runs once with the result, later or at once. By default
    // the waiting call, for stores that answer at once.
    // Done is taken by value: the stores that answer later keep it until then.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    virtual void WriteLater(const QString& Key, const QByteArray& Secret, TDone Done) {
        Done(Write(Key, Secret));
    }
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    virtual void RemoveLater(const QString& Key, TDone Done) { Done(Remove(Key)); }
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
    // The job runs on in the event loop; Done comes when it finishes or at the time-out
    // (crUnavailable), also after this object is gone.
    void WriteLater(const QString& Key, const QByteArray& Secret, TDone Done) override;
    void RemoveLater(const QString& Key, TDone Done) override;

    const QString& Service() const { return FService; }

private:
    QString FService;
    int FTimeoutMs;
};

// Keeps the learner's password out of the settings file. The password under kLoginPassword goes to
// the credential store, keyed by the user name under kLoginUserName, when it changes: Sync() after
// the fields were stored (the login dialog's end), and after a load that found it in the file.
// Sync() does not wait for the credential store (which may first ask the learner to unlock it):
// until the store has taken the password, the file keeps it.
// A cleared password is removed there. The store's save never calls the credential store, so the
// end of the program writes the file at once: while the file is written the store holds an empty
// text for a password the credential store took, and right after the save the password again.
// After a load, an empty password is filled from the credential store. Where no credential store
// answered, the file keeps the password. In memory the store therefore always holds what it
// would hold without the vault.
//
// Create it owned by the store, before the store's first load: it lives exactly as long as the
// store and so sees the store's last save on its way out.
class TPasswordVault : public TComponent {
public:
    TPasswordVault(TrsStorage* AStorage, std::unique_ptr<TCredentialStore> Credentials);
    // Creates a vault owned by the store; what the main window calls.
    static TPasswordVault* Attach(TrsStorage* AStorage,
                                  std::unique_ptr<TCredentialStore> Credentials);
    ~TPasswordVault() override;
    std::string ClassName() const override { return "TPasswordVault"; }

    // Hands the stored password to the credential store when it differs from what that was last
    // given (removes it there when it was cleared); no call when nothing changed.
    void Sync();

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
    // What was last handed to the credential store, and whether it took it (FFiled) or has not
    // answered yet (FPending).
    bool FFiled = false;
    bool FPending = false;
    QString FFiledKey;
    std::string FFiledPassword;
    unsigned FRequest = 0; // an answer counts only for the latest hand-over
    std::shared_ptr<int> FAlive = std::make_shared<int>(0); // answers after the end find it gone
};
