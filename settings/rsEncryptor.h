#pragma once

#include "platform/core/Component.h"

#include <string>
#include <vector>

class TrsStorage;

// The encryptor a store calls around its loads and saves. The store binds it to itself before
// each call and calls it only while Active is true.
class TrsEncryptor : public TComponent {
public:
    explicit TrsEncryptor(TComponent* AOwner = nullptr);
    std::string ClassName() const override { return "TrsEncryptor"; }

    bool Active() const { return FActive; }
    void SetActive(bool Value) { FActive = Value; }
    bool EncryptAll() const { return FEncryptAll; }
    void SetEncryptAll(bool Value) { FEncryptAll = Value; }
    const std::vector<std::string>& EncryptKeys() const { return FEncryptKeys; }
    std::vector<std::string>& EncryptKeys() { return FEncryptKeys; }
    void SetEncryptKeys(const std::vector<std::string>& Value) { FEncryptKeys = Value; }

    // The store this encryptor works on; binding asks to be told when it goes away, binding to
    // nullptr clears the link.
    TrsStorage* Storage() const { return FStorage; }
    void BindStorage(TrsStorage* Value);

    // Transform the bound store's contents for saving, and back after a load or a save.
    virtual void EncryptStore();
    virtual void DecryptStore();

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TrsStorage* FStorage = nullptr;
    bool FActive = true;
    bool FEncryptAll = false;
    std::vector<std::string> FEncryptKeys;
};
