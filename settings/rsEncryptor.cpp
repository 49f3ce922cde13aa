#include "settings/rsEncryptor.h"

#include "settings/rsStorage.h"
#include "settings/rsStreamData.h"

#include <cstring>

TrsEncryptor::TrsEncryptor(TComponent* AOwner) : TComponent(AOwner) {}

void TrsEncryptor::BindStorage(TrsStorage* Value) {
    if (FStorage == Value)
        return;
    // The link from the store to this encryptor keeps its own free notification.
    if (FStorage && FStorage->Encryptor() != this)
        RemoveFreeNotification(FStorage);
    FStorage = Value;
    if (FStorage)
        FreeNotification(FStorage);
}

void TrsEncryptor::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FStorage)
        FStorage = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Encryption routines

namespace {

void PutKind(std::string& s, uint16_t kind) {
    s.push_back(static_cast<char>(kind & 0xFF));
    s.push_back(static_cast<char>(kind >> 8));
}

uint16_t GetKind(const std::string& s) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[0]) |
                                 (static_cast<unsigned char>(s[1]) << 8));
}

// "login" -> "\login", "\a\b\" -> "\a\b": the form section paths are taken in.
std::string NormalizeSectionPath(const std::string& Path) {
    std::string path = Path;
    if (path.empty() || !IsPathSeparator(path.front()))
        path.insert(path.begin(), '\\');
    if (path.size() > 1 && LastPathSeparator(path) == path.size() - 1)
        path.pop_back();
    return path;
}

// A listed path that ends with a separator is taken as its section. Read as a key path it would
// name the key with the empty name inside that section, which is where the section's
// ciphertext lives: the section would be encrypted on saving and then never decrypted.
bool NamesSection(TrsStorage& Store, const std::string& Path) {
    return Path.size() > 1 && LastPathSeparator(Path) == Path.size() - 1 &&
           Store.SectionExists(Path);
}

// Whether Bytes is exactly one section block: every entry whole, counts not negative, section
// names not empty and free of separators, and nothing after the block. Decrypted bytes that are
// not (a wrong key, a damaged ciphertext) are never handed to the store's block reader.
bool IsWholeSectionBlock(const std::string& Bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(Bytes.data());
    const size_t n = Bytes.size();
    size_t pos = 0;
    auto take = [&](size_t count) {
        if (n - pos < count)
            return false;
        pos += count;
        return true;
    };
    auto int32At = [&](size_t at) {
        return static_cast<int32_t>(uint32_t{p[at]} | (uint32_t{p[at + 1]} << 8) |
                                    (uint32_t{p[at + 2]} << 16) | (uint32_t{p[at + 3]} << 24));
    };
    struct TFrame {
        int32_t Children, Keys;
    };
    std::vector<TFrame> stack;
    auto openBlock = [&]() {
        if (!take(8))
            return false;
        const int32_t children = int32At(pos - 8);
        const int32_t keys = int32At(pos - 4);
        if (children < 0 || keys < 0)
            return false;
        stack.push_back({children, keys});
        return true;
    };
    if (!openBlock())
        return false;
    while (!stack.empty()) {
        TFrame& top = stack.back();
        if (top.Children > 0) {
            --top.Children;
            if (!take(1) || p[pos - 1] == 0)
                return false;
            const size_t length = p[pos - 1];
            if (!take(length))
                return false;
            if (HasPathSeparator(
                    std::string_view(reinterpret_cast<const char*>(p) + pos - length, length)))
                return false;
            if (!openBlock())
                return false;
            continue;
        }
        if (top.Keys > 0) {
            --top.Keys;
            if (!take(1) || !take(p[pos - 1]) || !take(2))
                return false;
            const unsigned kind = p[pos - 2] | (unsigned{p[pos - 1]} << 8);
            switch (kind) {
            case ktString:
            case ktBinary: {
                if (!take(4))
                    return false;
                const int32_t size = int32At(pos - 4);
                if (size < 0 || !take(static_cast<size_t>(size)))
                    return false;
                break;
            }
            case ktInteger:
            case ktBoolean:
            case ktReserved:
                if (!take(4))
                    return false;
                break;
            case ktFloat:
            case ktCurrency:
            case ktDateTime:
            case ktPoint:
            case ktInt64:
                if (!take(8))
                    return false;
                break;
            default:
                break;
            }
            continue;
        }
        stack.pop_back();
    }
    return pos == n;
}

} // namespace

int TrsEncryptor::DecryptBuffer(void*, int) {
    return -1;
}
int TrsEncryptor::EncryptBuffer(void*, int) {
    return -1;
}
int TrsEncryptor::DecryptedSize(int) {
    return -1;
}
int TrsEncryptor::EncryptedSize(int) {
    return -1;
}

bool TrsEncryptor::CipherInPlace(std::string& Bytes, int (TrsEncryptor::*RoomFor)(int),
                                 int (TrsEncryptor::*Cipher)(void*, int)) {
    const int length = static_cast<int>(Bytes.size());
    if (static_cast<size_t>(length) != Bytes.size())
        return false;
    const int room = (this->*RoomFor)(length);
    if (room < length)
        return false;
    // The cipher writes its result over the input, so the buffer gets the room it needs.
    Bytes.resize(static_cast<size_t>(room), '\0');
    const int result = (this->*Cipher)(Bytes.data(), length);
    if (result <= 0 || result > room)
        return false;
    Bytes.resize(static_cast<size_t>(result));
    return true;
}

bool TrsEncryptor::EncryptBytes(std::string& Plain) {
    return CipherInPlace(Plain, &TrsEncryptor::EncryptedSize, &TrsEncryptor::EncryptBuffer);
}

bool TrsEncryptor::DecryptBytes(std::string& Cipher) {
    return !Cipher.empty() &&
           CipherInPlace(Cipher, &TrsEncryptor::DecryptedSize, &TrsEncryptor::DecryptBuffer);
}

bool TrsEncryptor::ReadKeyBytes(const std::string& Path, std::string& Bytes) {
    Bytes.clear();
    if (!FStorage || !FStorage->KeyExists(Path))
        return false;
    const TrsKeyItem* item = FStorage->KeyWrapper().Item();
    if (!item || !item->HasData() || item->Data.empty())
        return false;
    Bytes = item->Data;
    return true;
}

void TrsEncryptor::ForEachListedPath(void (TrsEncryptor::*OnKey)(const std::string&),
                                     void (TrsEncryptor::*OnSection)(const std::string&)) {
    // A copy: the operations below may run events that change the list.
    const std::vector<std::string> paths = FEncryptKeys;
    for (const std::string& path : paths) {
        if (!FStorage)
            return;
        if (!NamesSection(*FStorage, path) && FStorage->KeyExists(path))
            (this->*OnKey)(path);
        else if (FStorage->SectionExists(path))
            (this->*OnSection)(path);
    }
}

void TrsEncryptor::DecryptStore() {
    if (!FStorage)
        return;
    if (FEncryptAll)
        DecryptWholeStore();
    else
        ForEachListedPath(&TrsEncryptor::DecryptKey, &TrsEncryptor::DecryptSection);
}

void TrsEncryptor::EncryptStore() {
    if (!FStorage)
        return;
    if (FEncryptAll)
        EncryptWholeStore();
    else
        ForEachListedPath(&TrsEncryptor::EncryptKey, &TrsEncryptor::EncryptSection);
}

void TrsEncryptor::EncryptWholeStore() {
    if (!FStorage)
        return;
    FStorage->SetRootSection("");
    TMemoryStream block;
    FStorage->SaveSectionToStream("", block);
    std::string bytes = block.ToString();
    block.Clear();
    // Without a working cipher the store stays as it is rather than losing its content.
    if (!EncryptBytes(bytes))
        return;
    FStorage->Clear();
    TMemoryStream cipher(bytes.data(), static_cast<int64_t>(bytes.size()));
    FStorage->WriteStream("\\", cipher);
}

void TrsEncryptor::DecryptWholeStore() {
    if (!FStorage)
        return;
    // Under EncryptAll the key "\" holds nothing but ciphertext. Present without usable bytes
    // (a hex value the file parser had to reject, say) it is ciphertext that was lost on the way
    // in, and the file must not be overwritten unseen.
    if (FStorage->KeyExists("\\")) {
        const TrsKeyItem* item = FStorage->KeyWrapper().Item();
        if (item && (!item->HasData() || item->Data.empty())) {
            HandleDecryptError("\\");
            return;
        }
    }
    DecryptBlockKey("\\", "");
}

void TrsEncryptor::EncryptSection(const std::string& Path) {
    if (!FStorage)
        return;
    const std::string path = NormalizeSectionPath(Path);
    if (!FStorage->SectionExists(path))
        return;
    TMemoryStream block;
    FStorage->SaveSectionToStream(path, block);
    std::string bytes = block.ToString();
    block.Clear();
    if (!EncryptBytes(bytes))
        return;
    FStorage->ClearSection(path);
    TMemoryStream cipher(bytes.data(), static_cast<int64_t>(bytes.size()));
    FStorage->WriteStream(path + "\\", cipher);
}

void TrsEncryptor::DecryptSection(const std::string& Path) {
    if (!FStorage)
        return;
    const std::string path = NormalizeSectionPath(Path);
    if (!FStorage->SectionExists(path))
        return;
    DecryptBlockKey(path + "\\", path);
}

void TrsEncryptor::DecryptBlockKey(const std::string& KeyPath, const std::string& SectionPath) {
    std::string bytes;
    // No ciphertext (a file written without encryption, say): the section stays as loaded.
    if (!ReadKeyBytes(KeyPath, bytes))
        return;
    if (!DecryptBytes(bytes) || !IsWholeSectionBlock(bytes)) {
        HandleDecryptError(KeyPath);
        return;
    }
    if (SectionPath.empty())
        FStorage->SetRootSection("");
    TMemoryStream block(bytes.data(), static_cast<int64_t>(bytes.size()));
    bytes.assign(bytes.size(), '\0');
    FStorage->LoadSectionFromStream(SectionPath, block);
}

void TrsEncryptor::HandleDecryptError(const std::string& KeyPath) {
    ++FDecryptErrors;
    const bool kept = KeepDamagedCopy();
    // Once the file is safe beside itself the store starts afresh, as without a file; otherwise
    // the ciphertext stays, so the next save carries it on instead of losing it.
    if (kept && FStorage)
        FStorage->DeleteKey(KeyPath);
    if (OnDecryptError)
        OnDecryptError(this, KeyPath, kept);
}

bool TrsEncryptor::KeepDamagedCopy() {
    auto* file = FStorage ? dynamic_cast<TrsStreamData*>(FStorage->StorageData()) : nullptr;
    // Another medium: nothing here knows how to keep it aside.
    return file && file->KeepDamagedCopy();
}

std::string TrsEncryptor::EncryptKeyValue(const std::string& Path) {
    FCurrentKind = 0;
    if (!FStorage || !FStorage->KeyExists(Path))
        return {};
    const TrsKeyItem* item = FStorage->KeyWrapper().Item();
    if (!item)
        return {};
    const uint16_t kind = item->Kind;
    std::string plain;
    PutKind(plain, kind);
    if (item->HasData())
        plain += item->Data;
    else
        plain.append(reinterpret_cast<const char*>(item->Value), sizeof item->Value);
    if (!EncryptBytes(plain))
        return {};
    FCurrentKind = kind;
    return Base64Encode(plain);
}

void TrsEncryptor::EncryptKey(const std::string& Path) {
    const std::string text = EncryptKeyValue(Path);
    const uint16_t kind = FCurrentKind;
    if (text.empty() && kind == 0)
        return;
    // Position the accessor on the key again: the value operation may have moved it.
    if (!FStorage || !FStorage->KeyExists(Path))
        return;
    TrsKeyWrapper& key = FStorage->KeyWrapper();
    if (kind == ktBinary)
        key.SetBinary(text.data(), text.size());
    else if (kind == ktString)
        key.SetAsString(text);
    else
        key.SetAsVariant(TVariant(text));
}

std::string TrsEncryptor::DecryptKeyValue(const std::string& Path) {
    FCurrentKind = 0;
    std::string bytes;
    if (!ReadKeyBytes(Path, bytes))
        return {};
    std::string plain = Base64Decode(bytes);
    if (plain.empty() || !DecryptBytes(plain) || plain.size() < 2)
        return {};
    const uint16_t kind = GetKind(plain);
    if (kind > ktReserved)
        return {};
    FCurrentKind = kind;
    return plain.substr(2);
}

void TrsEncryptor::DecryptKey(const std::string& Path) {
    const std::string value = DecryptKeyValue(Path);
    const uint16_t kind = FCurrentKind;
    if (value.empty() && kind == 0)
        return;
    if (!FStorage || !FStorage->KeyExists(Path))
        return;
    TrsKeyWrapper& key = FStorage->KeyWrapper();
    TrsKeyItem* item = key.Item();
    if (!item)
        return;
    key.ClearValue();
    item->Kind = static_cast<TrsKeyType>(kind);
    if (item->HasData())
        item->Data = value;
    else
        std::memcpy(item->Value, value.data(), std::min(value.size(), sizeof item->Value));
}

std::string TrsEncryptor::EncryptText(const std::string& Text) {
    if (Text.empty())
        return {};
    std::string plain;
    PutKind(plain, ktString);
    plain += Text;
    if (!EncryptBytes(plain))
        return {};
    return Base64Encode(plain);
}

std::string TrsEncryptor::DecryptText(const std::string& Text) {
    if (Text.empty())
        return {};
    std::string plain = Base64Decode(Text);
    if (plain.empty() || !DecryptBytes(plain) || plain.size() < 2)
        return {};
    if (GetKind(plain) > ktReserved)
        return {};
    return plain.substr(2);
}

bool TrsEncryptor::IsEncryptedValue(const std::string& Path, const std::string& Text) {
    if (!FStorage || !FStorage->KeyExists(Path))
        return false;
    std::string stored;
    try {
        stored = FStorage->KeyWrapper().AsString();
    } catch (const TrsException&) {
        // A kind without a text form cannot hold Base64 text.
        return false;
    }
    return stored == EncryptText(Text);
}

// ---------------------------------------------------------------------------------------------
// Published properties

void TrsEncryptor::GetPublishedProperties(std::vector<TPublishedValue>& List) const {
    TComponent::GetPublishedProperties(List);
    List.push_back({"Active", TVariant(FActive)});
    List.push_back({"EncryptAll", TVariant(FEncryptAll)});
    std::string lines;
    for (const std::string& line : FEncryptKeys) {
        lines += line;
        lines += "\r\n";
    }
    List.push_back({"EncryptKeys", TVariant(lines)});
}

bool TrsEncryptor::SetPublishedProperty(const std::string& Name, const TVariant& Value) {
    if (SameNames(Name, "Active")) {
        FActive = Value.ToBoolean();
        return true;
    }
    if (SameNames(Name, "EncryptAll")) {
        FEncryptAll = Value.ToBoolean();
        return true;
    }
    if (SameNames(Name, "EncryptKeys")) {
        // One path a line; CR LF, LF or CR end a line.
        FEncryptKeys.clear();
        const std::string text = Value.ToString();
        std::string line;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\r' || c == '\n') {
                FEncryptKeys.push_back(line);
                line.clear();
                if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
            } else {
                line += c;
            }
        }
        if (!line.empty())
            FEncryptKeys.push_back(line);
        return true;
    }
    return TComponent::SetPublishedProperty(Name, Value);
}
