#pragma once

#include "platform/core/Component.h"

#include <cstdint>
#include <functional>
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

    // The cipher: buffers are transformed in place. The caller sizes the buffer to
    // EncryptedSize / DecryptedSize of the length. Results are the new length, or 0 or below
    // for a failure; the base has no cipher and always returns -1.
    virtual int DecryptBuffer(void* Buffer, int Length);
    virtual int EncryptBuffer(void* Buffer, int Length);
    virtual int DecryptedSize(int Length);
    virtual int EncryptedSize(int Length);

    // Transform the bound store's contents for saving, and back after a load or a save:
    // the whole store as one block (EncryptAll), else each key and section of EncryptKeys.
    virtual void DecryptStore();
    virtual void DecryptWholeStore();
    virtual void DecryptKey(const std::string& Path);
    virtual void DecryptSection(const std::string& Path);
    // The plain payload of an encrypted key; CurrentKind() tells its kind (0 when it did not
    // decrypt).
    virtual std::string DecryptKeyValue(const std::string& Path);
    virtual std::string DecryptText(const std::string& Text);
    virtual void EncryptStore();
    virtual void EncryptWholeStore();
    virtual void EncryptKey(const std::string& Path);
    virtual void EncryptSection(const std::string& Path);
    // The Base64 text of a key's encrypted kind and payload; CurrentKind() tells the kind.
    virtual std::string EncryptKeyValue(const std::string& Path);
    virtual std::string EncryptText(const std::string& Text);
    // Whether the key holds the encryption of Text (the cipher is deterministic).
    virtual bool IsEncryptedValue(const std::string& Path, const std::string& Text);

    // The kind of the last value handled by the value operations.
    uint16_t CurrentKind() const { return FCurrentKind; }

    // Ciphertext of the whole store or of a section that is there but does not decrypt into a
    // well-formed block is never loaded. A file backend's file is first copied beside itself
    // (its name with ".bad" appended, owner-only); once the copy exists, or when there is no
    // file that a save could overwrite, the ciphertext key is dropped so the store holds what a
    // missing file gives. Without a copy the ciphertext stays as loaded and the next save
    // carries it on inside the new ciphertext. The handler, when set, is told after that, with
    // the path of the key that held the ciphertext and whether the damaged data is safe.
    using TrsDecryptErrorEvent =
        std::function<void(TrsEncryptor* Sender, const std::string& KeyPath, bool CopyKept)>;
    TrsDecryptErrorEvent OnDecryptError;
    // Counts the ciphertexts found undecryptable since creation.
    int DecryptErrors() const { return FDecryptErrors; }

    void GetPublishedProperties(std::vector<TPublishedValue>& List) const override;
    bool SetPublishedProperty(const std::string& Name, const TVariant& Value) override;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // Keeps the copy of the damaged file; true when it exists afterwards.
    virtual bool KeepDamagedCopy();

private:
    TrsStorage* FStorage = nullptr;
    bool FActive = true;
    bool FEncryptAll = false;
    std::vector<std::string> FEncryptKeys;
    uint16_t FCurrentKind = 0;
    int FDecryptErrors = 0;

    // Extends Plain with zeros to EncryptedSize and encrypts it; false when the cipher fails.
    bool EncryptBytes(std::string& Plain);
    // Decrypts in place; false when the cipher reports a failure.
    bool DecryptBytes(std::string& Cipher);
    // Grows Bytes to RoomFor(length), runs Cipher over it in place and cuts it to the result.
    bool CipherInPlace(std::string& Bytes, int (TrsEncryptor::*RoomFor)(int),
                       int (TrsEncryptor::*Cipher)(void*, int));
    // Each path of EncryptKeys: OnKey for a key, OnSection for a section.
    void ForEachListedPath(void (TrsEncryptor::*OnKey)(const std::string&),
                           void (TrsEncryptor::*OnSection)(const std::string&));
    // The bytes of a text or binary key, or nothing.
    bool ReadKeyBytes(const std::string& Path, std::string& Bytes);
    // Decrypts the block held by KeyPath and loads it into SectionPath ("" for the root).
    void DecryptBlockKey(const std::string& KeyPath, const std::string& SectionPath);
    void HandleDecryptError(const std::string& KeyPath);
};
