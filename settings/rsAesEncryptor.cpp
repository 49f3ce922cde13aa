/*
 * Encrypts and decrypts memory in place with AES: the cipher writes to a scratch buffer, and the
 * result is copied over the caller's bytes once the call has succeeded. Encrypted output can need
 * more room than its input, so callers get the size from EncryptedSize before calling
 * EncryptBuffer. Mode and key length can also be read and set as text through the published
 * properties.
 */
#include "settings/rsAesEncryptor.h"

#include "VostrelConfig.h"
#include "settings/rsUtils.h"

#include <cstring>
#include <vector>

TrsAesEncryptor::TrsAesEncryptor(TComponent* AOwner)
    : TrsEncryptor(AOwner), FChipher(std::make_unique<TAESChipher>()) {}

TrsAesEncryptor::~TrsAesEncryptor() = default;

int TrsAesEncryptor::DecryptBuffer(void* Buffer, int Length) {
    int size = DecryptedSize(Length);
    if (Buffer == nullptr || size <= 0)
        return TAESChipher::resNoInput;
    std::vector<unsigned char> work(static_cast<size_t>(size));
    const int result = FChipher->Decrypt(Buffer, Length, size, work.data());
    if (result <= 0)
        return result;
    // The plaintext is never longer than the ciphertext, so it fits the caller's buffer.
    std::memcpy(Buffer, work.data(), static_cast<size_t>(size));
    std::memset(work.data(), 0, work.size());
    return size;
}

// Buffer must have room for EncryptedSize(Length) bytes, not just Length, because that many are
// copied back.
int TrsAesEncryptor::EncryptBuffer(void* Buffer, int Length) {
    int size = EncryptedSize(Length);
    if (size <= 0)
        return TAESChipher::resNoInput;
    std::vector<unsigned char> work(static_cast<size_t>(size));
    const int result = FChipher->Encrypt(Buffer, Length, size, work.data());
    if (result < 0)
        return result;
    std::memcpy(Buffer, work.data(), static_cast<size_t>(size));
    return size;
}

int TrsAesEncryptor::DecryptedSize(int Length) {
    return Length;
}

int TrsAesEncryptor::EncryptedSize(int Length) {
    // A size query: no buffers and an output size of 0.
    int size = 0;
    // The "output too small" answer is the expected one here, as it comes with the needed size;
    // any other result gives 0, which EncryptBuffer reports as resNoInput.
    if (FChipher->Encrypt(nullptr, Length, size, nullptr) != TAESChipher::resOutputSmall)
        return 0;
    return size;
}

void TrsAesEncryptor::GetPublishedProperties(std::vector<TPublishedValue>& List) const {
    TrsEncryptor::GetPublishedProperties(List);
    List.push_back({"Mode", TVariant(Mode() == cmCBC ? "cmCBC" : "cmECB")});
    // Indexed by the KeyBits value, so the order must match the enum.
    static const char* const bits[] = {"ck128", "ck192", "ck256"};
    List.push_back({"KeyBits", TVariant(bits[KeyBits()])});
}

// An unknown mode or key length returns false and leaves the setting as it was; other names go to
// the base class.
bool TrsAesEncryptor::SetPublishedProperty(const std::string& Name, const TVariant& Value) {
    if (SameNames(Name, "Mode")) {
        const std::string v = Value.ToString();
        if (SameNames(v, "cmECB"))
            SetMode(cmECB);
        else if (SameNames(v, "cmCBC"))
            SetMode(cmCBC);
        else
            return false;
        return true;
    }
    if (SameNames(Name, "KeyBits")) {
        const std::string v = Value.ToString();
        if (SameNames(v, "ck128"))
            SetKeyBits(ck128);
        else if (SameNames(v, "ck192"))
            SetKeyBits(ck192);
        else if (SameNames(v, "ck256"))
            SetKeyBits(ck256);
        else
            return false;
        return true;
    }
    return TrsEncryptor::SetPublishedProperty(Name, Value);
}

std::string ProgramSettingsKey() {
    return VOSTREL_SETTINGS_KEY;
}

// Data encrypted under these settings can be read back only with the same mode, key length and
// key.
void SetupProgramEncryptor(TrsAesEncryptor& Encryptor) {
    Encryptor.SetEncryptAll(true);
    Encryptor.SetMode(cmECB);
    Encryptor.SetKeyBits(ck128);
    Encryptor.SetKey(ProgramSettingsKey());
}
