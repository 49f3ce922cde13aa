#pragma once

#include "platform/core/Component.h"
#include "platform/core/Set.h"
#include "platform/core/Stream.h"
#include "platform/core/Variant.h"
#include "settings/rsEncryptor.h"
#include "settings/rsUtils.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TrsStorage;
class TrsStorageData;
class TrsStorageClient;

// Value kinds; the codes are stored in section blocks and encrypted values. A record may carry
// any 16-bit code read from a block; codes above ktReserved have no payload.
enum TrsKeyType : uint16_t {
    ktEmpty = 0,
    ktString = 1,
    ktBinary = 2,
    ktInteger = 3,
    ktFloat = 4,
    ktCurrency = 5,
    ktDateTime = 6,
    ktBoolean = 7,
    ktPoint = 8,
    ktInt64 = 9,
    ktReserved = 10,
};

struct TrsPoint {
    int32_t X = 0;
    int32_t Y = 0;
    bool operator==(const TrsPoint&) const = default;
};

// A key record. Kinds ktString and ktBinary keep their bytes in Data; every other kind keeps its
// payload in the 8-byte value field Value, laid out as in section blocks: 32-bit kinds in the
// first four bytes (little-endian), 64-bit kinds and doubles in all eight, a point's X in the
// first four and Y in the last four.
struct TrsKeyItem {
    std::string Name;
    int32_t SectionId = 0;
    TrsKeyType Kind = ktEmpty;
    uint8_t Value[8] = {};
    std::string Data;

    bool HasData() const { return Kind == ktString || Kind == ktBinary; }
    int32_t ValueInt32() const;
    int64_t ValueInt64() const;
    double ValueDouble() const;
    TrsPoint ValuePoint() const;
    void SetValueInt32(int32_t V);
    void SetValueInt64(int64_t V);
    void SetValueDouble(double V);
    void SetValuePoint(TrsPoint V);
    // Releases the bytes and zeroes the value field; the kind stays.
    void ClearPayload();
};

// A section record; the root (Id 0) has none.
struct TrsSectionItem {
    std::string Name;
    int32_t Id = 0;
    int32_t ParentId = 0;
};

// The key accessor: reads and writes the value of its current record with conversions.
class TrsKeyWrapper {
public:
    explicit TrsKeyWrapper(TrsStorage* AStorage = nullptr);
    ~TrsKeyWrapper();
    TrsKeyWrapper(const TrsKeyWrapper&) = delete;
    TrsKeyWrapper& operator=(const TrsKeyWrapper&) = delete;

    TrsStorage* Storage() const { return FStorage; }
    // The current record; never owned. Without one, reads see an empty value and writes do
    // nothing.
    TrsKeyItem* Item() const { return FItem; }
    void SetItem(TrsKeyItem* Value) { FItem = Value; }

    // Reads; TrsException for a kind that does not convert, EConvertError for text that is
    // not a number.
    std::string AsString();
    int32_t AsInteger();
    int64_t AsInt64();
    double AsFloat();
    bool AsBoolean();
    TVariant AsVariant() const;

    // Writes release the old payload and always replace the kind.
    void SetAsString(const std::string& Value);
    void SetAsInteger(int32_t Value);
    void SetAsInt64(int64_t Value);
    void SetAsFloat(double Value);
    void SetAsBoolean(bool Value); // true is stored as all one bits
    void SetAsPoint(TrsPoint Value);
    void SetAsVariant(const TVariant& Value);
    void SetBinary(const void* Buffer, size_t Size);
    // The stream's whole content, from position 0; the stream is left at its end.
    void AssignFromStream(TStream& Stream);
    // The bytes of a text or binary value at the stream's position; their count, else 0.
    int64_t CopyToStream(TStream& Stream) const;

    // Component and property streams of the platform (see platform/core/ComponentStream).
    void WriteComponent(TComponent* Instance);
    TComponent* ReadComponent(TComponent* Instance);
    bool WriteProperties(const TPersistent* Instance);
    bool ReadProperties(TPersistent* Instance);

    void ClearValue();
    // Gives Target the current record's kind and payload.
    void AssignValueTo(TrsKeyItem& Target) const;
    std::string KeyName() const;
    // "\" + section path + "\" + name.
    std::string KeyPath();

    // Releases the scratch stream.
    void ReleaseStream() { FStream.reset(); }
    // Whether the scratch stream exists (for tests of its release).
    bool HasStream() const { return FStream != nullptr; }

private:
    [[noreturn]] void Error(const char* TypeWord);
    TMemoryStream& Scratch();
    // The scratch stream holding the record's bytes, positioned at 0.
    TMemoryStream& ScratchWithData();
    void Release();
    // Releases the record's payload and gives it Kind; null without a record.
    TrsKeyItem* Retype(TrsKeyType Kind);

    TrsStorage* FStorage;
    TrsKeyItem* FItem = nullptr;
    int FSectionIndex = -1;
    std::unique_ptr<TMemoryStream> FStream;
};

// The section accessor; it only knows its store.
class TrsSectionWrapper {
public:
    explicit TrsSectionWrapper(TrsStorage* AStorage) : FStorage(AStorage) {}
    TrsStorage* Storage() const { return FStorage; }

private:
    TrsStorage* FStorage;
};

// Notification kinds; the codes are binding (clients subscribe by code 0 to 11).
enum TrsStorageNotification : uint8_t {
    snCleared = 1,
    snLoaded = 2,
    snSectionCreated = 3,
    snSectionCleared = 6,
    snRootSectionChanged = 7,
    snKeyAdded = 8,
    snKeyDeleting = 9,
};
constexpr int rsNotificationKinds = 12;
using TrsStorageNotifications = TSet<TrsStorageNotification>;

// The registered clients of a store, with one row of interested clients per notification kind.
class TrsClientList {
public:
    void Register(TrsStorageClient* Client);
    void Unregister(TrsStorageClient* Client);
    int IndexOf(const TComponent* Client) const;
    int Count() const { return static_cast<int>(FClients.size()); }
    TrsStorageClient* Items(int Index) const { return FClients.at(static_cast<size_t>(Index)); }
    int RowCount(int Kind) const;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }
    // Whether Notify(Kind, ...) would reach anybody now.
    bool WillDeliver(int Kind) const;
    // Each client of the row, in registration order, whose Enabled is true.
    void Notify(int Kind, const std::string& Text);

private:
    std::vector<TrsStorageClient*> FClients;
    std::vector<TrsStorageClient*> FRows[rsNotificationKinds];
    bool FEnabled = true;
};

enum TrsStorageOption { soSaveOnClose, soSaveEmptySection };
using TrsStorageOptions = TSet<TrsStorageOption>;

using TrsStorageKeyEvent = std::function<void(TComponent* Sender, const std::string& Key)>;
using TrsStorageDataProgressEvent = std::function<void(TComponent* Sender, int Percent)>;

// The settings store: a tree of sections holding typed values, addressed by setting paths.
class TrsStorage : public TComponent {
public:
    explicit TrsStorage(TComponent* AOwner = nullptr);
    ~TrsStorage() override;
    std::string ClassName() const override { return "TrsStorage"; }

    // Published properties.
    bool Active() const { return FActive; }
    void SetActive(bool Value);
    TrsEncryptor* Encryptor() const { return FEncryptor; }
    void SetEncryptor(TrsEncryptor* Value);
    TrsStorageData* StorageData() const { return FStorageData; }
    void SetStorageData(TrsStorageData* Value);
    const std::string& RootSection() const { return FRootSection; }
    void SetRootSection(const std::string& Value);
    TrsStorageOptions Options() const { return FOptions; }
    void SetOptions(TrsStorageOptions Value) { FOptions = Value; }

    TNotifyEvent OnBeforeLoad, OnAfterLoad, OnBeforeSave, OnAfterSave;
    TrsStorageKeyEvent OnKeyAdd, OnKeyDeletion;

    // Typed access by setting path. Reads give Default for a missing key; writes to a path that
    // cannot be resolved do nothing.
    bool ReadBoolean(const std::string& Path, bool Default);
    std::string ReadString(const std::string& Path, const std::string& Default);
    int64_t ReadBinary(const std::string& Path, TStream& Stream);
    void WriteBoolean(const std::string& Path, bool Value);
    void WriteString(const std::string& Path, const std::string& Value);
    void WriteString(const std::string& Path, const char* Value);
    void WriteInteger(const std::string& Path, int32_t Value);
    void WriteInt64(const std::string& Path, int64_t Value);
    void WriteFloat(const std::string& Path, double Value);
    void WritePoint(const std::string& Path, TrsPoint Value);
    void WriteBinary(const std::string& Path, const void* Buffer, size_t Size);
    void WriteStream(const std::string& Path, TStream& Stream);
    void WriteVariant(const std::string& Path, const TVariant& Value);

    bool KeyExists(const std::string& Path);
    void DeleteKey(const std::string& Path);
    // Index of the key, or -1; with CanCreate, missing sections and the key are created. On
    // success the key accessor's current key is that record.
    int FindKey(const std::string& Path, bool CanCreate);
    TrsKeyItem& KeyItems(int Index) { return *FKeys.at(static_cast<size_t>(Index)); }
    int KeyCount() const { return static_cast<int>(FKeys.size()); }
    int SectionCount() const { return static_cast<int>(FSections.size()); }
    const TrsSectionItem& Sections(int Index) const {
        return *FSections.at(static_cast<size_t>(Index));
    }
    // Whether the section has keys; First is its first key and Last the index after its last
    // (both -1 when it has none).
    bool FindKeyRange(int32_t SectionId, int& First, int& Last) const;
    // Index of the section with that Id, or -1 (also for the root).
    int IndexOfSectionId(int32_t Id) const;

    int FindSection(const std::string& Path, bool CanCreate);
    bool SectionExists(const std::string& Path);
    bool CreateSection(const std::string& Path);
    std::string SectionPath(int Index) const;
    bool EnterSection(const std::string& Name);
    bool LeaveSection();
    // Index of the current section, -1 for the root.
    int CurrentSection() const { return FCurrent; }
    void ClearCurrentSection();
    void ClearSection(const std::string& Path);
    void Clear();

    void SaveSectionToStream(const std::string& Path, TStream& Stream);
    void LoadSectionFromStream(const std::string& Path, TStream& Stream);

    void Load();
    void Save();
    void Reload();

    // Room for Count more records, allocated at once.
    void ReserveKeys(int Count);
    void ReserveSections(int Count);
    size_t KeyCapacity() const { return FKeys.capacity(); }
    size_t SectionCapacity() const { return FSections.capacity(); }

    TrsKeyWrapper& KeyWrapper() { return *FKeyWrapper; }
    TrsSectionWrapper& SectionWrapper() { return *FSectionWrapper; }
    TrsClientList& ClientList() { return *FClientList; }

protected:
    virtual void DoKeyDeletion(int Index);
    virtual void DoKeyAdd(int Index);
    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void BeforeDestruction() override;

private:
    friend class TrsStorageData;
    enum TStart { stByPath, stRoot, stCurrent };

    int ResolveSection(std::string_view Path, bool CanCreate, TStart Start);
    int FindChild(int32_t ParentId, std::string_view Name, int& InsertAt) const;
    int InsertSection(int Position, std::string_view Name, int32_t ParentId);
    int InsertKey(int Position, std::string_view Name, int32_t SectionId);
    int LowerKey(int32_t SectionId, std::string_view Name) const;
    int UpperKey(int32_t SectionId, std::string_view Name) const;
    int32_t CurrentSectionId() const;
    void SetCurrent(int Index);
    int IndexOfKey(const TrsKeyItem* Key, int Hint) const;
    void RemoveKeyAt(int Index);
    void RemoveKeysOf(int32_t SectionId);
    void ClearContents(int SectionIndex);
    void WriteBlock(int SectionIndex, TStream& Stream);
    void ReadBlock(TStream& Stream);
    void NotifyClients(int Kind, const std::string& Text);
    template <typename TextFn> void NotifyClientsLazy(int Kind, TextFn Text);
    void InvalidateCaches();
    void CloseQuietly();
    void ReleaseLinks();
    void DoActivate();

    std::vector<TrsSectionItem*> FSections;
    std::vector<TrsKeyItem*> FKeys;
    int32_t FIdCounter = 0;
    int FCurrent = -1;
    std::string FRootSection;
    bool FActive = false;
    TrsStorageOptions FOptions{soSaveOnClose};
    TrsEncryptor* FEncryptor = nullptr;
    TrsStorageData* FStorageData = nullptr;

    // Id -> section index, rebuilt when the section table has changed.
    mutable std::vector<int> FIdIndex;
    mutable bool FIdIndexValid = false;
    // The last resolved section text of a key path and the last found key.
    std::string FLastSectionText;
    int FLastSection = -1;
    bool FLastSectionValid = false;
    std::string FLastKeyName;
    int32_t FLastKeySection = 0;
    int FLastKey = -1;
    bool FLastKeyValid = false;

    std::unique_ptr<TrsKeyWrapper> FKeyWrapper;
    std::unique_ptr<TrsSectionWrapper> FSectionWrapper;
    std::unique_ptr<TrsClientList> FClientList;
};

// The client base: a component that works on a store and may receive its notifications.
class TrsStorageClient : public TComponent {
public:
    explicit TrsStorageClient(TComponent* AOwner = nullptr);
    ~TrsStorageClient() override;
    std::string ClassName() const override { return "TrsStorageClient"; }

    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool Value) { FEnabled = Value; }
    TrsStorage* Storage() const { return FStorage; }
    virtual void SetStorage(TrsStorage* Value);
    // Receives notifications; nothing in the base class.
    virtual void Notify(int Kind, const std::string& Text);

    TrsStorageNotifications Notifications() const { return FNotifications; }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // The kinds this client subscribes to; fill before linking to a store.
    TrsStorageNotifications FNotifications;

private:
    TrsStorage* FStorage = nullptr;
    bool FEnabled = true;
};

// The backend base: reads and writes the current store to a medium.
class TrsStorageData : public TComponent {
public:
    explicit TrsStorageData(TComponent* AOwner = nullptr);
    ~TrsStorageData() override;
    std::string ClassName() const override { return "TrsStorageData"; }

    TNotifyEvent OnAfterLoad, OnAfterSave, OnBeforeLoad, OnBeforeSave;
    TrsStorageDataProgressEvent OnProgress;

    void SelectStore(TrsStorage* Store);
    void ReleaseStore(TrsStorage* Store);
    TrsStorage* CurrentStore() const;
    const std::vector<TrsStorage*>& Stores() const { return FStores; }

    void Load();
    void Save();

    int Total() const { return FTotal; }
    int Done() const { return FDone; }
    int LastPercent() const { return FLastPercent; }

protected:
    // Fires OnProgress when the percentage done has grown.
    virtual void DoProgress();
    // Read the medium into the current store / write the current store to the medium.
    virtual void DoLoad();
    virtual void DoSave();

    void Notification(TComponent* AComponent, TOperation Operation) override;
    void BeforeDestruction() override;

    int FTotal = 0;
    int FDone = 0;
    int FLastPercent = -1;

private:
    friend class TrsStorage;
    void RemoveStore(TrsStorage* Store);
    void ReleaseStores();

    std::vector<TrsStorage*> FStores;
    int FCurrent = -1;
};
