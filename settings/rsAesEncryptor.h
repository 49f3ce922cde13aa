#pragma once

#include "settings/dsrAES.h"
#include "settings/rsEncryptor.h"

#include <memory>
#include <string>

// The store's encryptor on AES: Mode, KeyBits and Key are kept in its cipher.
class TrsAesEncryptor : public TrsEncryptor {
public:
    explicit TrsAesEncryptor(TComponent* AOwner = nullptr);
    ~TrsAesEncryptor() override;
    std::string ClassName() const override { return "TrsAesEncryptor"; }

    TAESChipherMode Mode() const { return FChipher->Mode; }
    void SetMode(TAESChipherMode Value) { FChipher->Mode = Value; }
    TAESChipherKeyBits KeyBits() const { return FChipher->KeyBits(); }
    void SetKeyBits(TAESChipherKeyBits Value) { FChipher->SetKeyBits(Value); }
    // The key text: its first KeyBits / 8 bytes, zero bytes after its end.
    const std::string& Key() const { return FChipher->Key(); }
    void SetKey(const std::string& Value) { FChipher->SetKey(Value); }
    TAESChipher& Chipher() { return *FChipher; }

    int DecryptBuffer(void* Buffer, int Length) override;
    int EncryptBuffer(void* Buffer, int Length) override;
    int DecryptedSize(int Length) override;
    int EncryptedSize(int Length) override;

    // Mode and KeyBits by their value names ("cmECB", "ck128"). The key is left out on purpose:
    // a stored configuration must not carry it.
    void GetPublishedProperties(std::vector<TPublishedValue>& List) const override;
    bool SetPublishedProperty(const std::string& Name, const TVariant& Value) override;

private:
    std::unique_ptr<TAESChipher> FChipher;
};

// The key text of the program's settings file, fixed when the program is built
// (VOSTREL_SETTINGS_KEY; empty unless the build sets it).
std::string ProgramSettingsKey();

// The main window's encryptor: the whole store as one block, ECB, 128-bit key, the program's key.
void SetupProgramEncryptor(TrsAesEncryptor& Encryptor);
