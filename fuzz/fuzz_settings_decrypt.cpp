// Settings ciphertext as it comes from a damaged or hand-edited file, through the encryptor
// into the store's section block reader. A block the encryptor accepts is exactly what the block
// reader loads into a fresh store; one it refuses leaves the store as it was. Whatever the store
// ends up holding must survive another save and load unchanged.
#include "FuzzCheck.h"
#include "settings/rsAesEncryptor.h"
#include "settings/rsStorage.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

std::string Snapshot(TrsStorage& store) {
    TMemoryStream s;
    store.SaveSectionToStream("", s);
    return s.ToString();
}

} // namespace

// Input: one byte of settings, then the bytes. Bit 0: the bytes are a plaintext block that is
// encrypted first (so that the block reader sees them), else they are the ciphertext itself.
// Bit 1: the whole store (EncryptAll), else the listed section "\s".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    const std::uint8_t settings = data[0];
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    std::unique_ptr<TComponent> owner = std::make_unique<TComponent>();
    auto* store = new TrsStorage(owner.get());
    auto* encryptor = new TrsAesEncryptor(owner.get());
    store->SetEncryptor(encryptor);
    encryptor->SetKey("fuzz");
    const bool whole = (settings & 2) != 0;
    encryptor->SetEncryptAll(whole);
    if (!whole)
        encryptor->EncryptKeys() = {"\\s"};

    if ((settings & 1) != 0 && !bytes.empty()) {
        const int length = static_cast<int>(bytes.size());
        std::string frame(static_cast<size_t>(encryptor->EncryptedSize(length)), '\0');
        int frameSize = static_cast<int>(frame.size());
        Check(encryptor->Chipher().Encrypt(bytes.data(), length, frameSize, frame.data()) ==
              length);
        bytes = frame;
    }
    const std::string keyPath = whole ? "\\" : "\\s\\";
    store->WriteBinary(keyPath, bytes.data(), bytes.size());
    const std::string before = Snapshot(*store);
    encryptor->DecryptStore();
    const std::string loaded = Snapshot(*store);

    if (encryptor->DecryptErrors() != 0) {
        Check(loaded == before);
    } else if (!bytes.empty()) {
        // The plaintext on its own, through the block reader alone.
        int plainSize = static_cast<int>(bytes.size());
        std::string plain(bytes.size(), '\0');
        TAESChipher cipher;
        cipher.SetKeyBits(encryptor->Chipher().KeyBits());
        cipher.Mode = encryptor->Chipher().Mode;
        cipher.SetKey(encryptor->Chipher().Key());
        Check(cipher.Decrypt(bytes.data(), static_cast<int>(bytes.size()), plainSize,
                             plain.data()) > 0);
        plain.resize(static_cast<size_t>(plainSize));
        TrsStorage fresh;
        const std::string section = whole ? "" : "\\s";
        if (!whole)
            fresh.CreateSection(section);
        TMemoryStream block(plain.data(), static_cast<int64_t>(plain.size()));
        fresh.LoadSectionFromStream(section, block);
        Check(Snapshot(fresh) == loaded);
    }

    encryptor->EncryptStore();
    encryptor->DecryptStore();
    Check(Snapshot(*store) == loaded);
    return 0;
}
