/*
 * Keeps a tree of sections and typed keys in two sorted pointer tables and moves it to and from a
 * backend. FSections is ordered by parent id and name, FKeys by section id and name, so binary
 * search finds a child or a key. FindKey leaves the record it found in the shared FKeyWrapper, and
 * the typed reads and writes convert through that, so FindKey has to run first and its result has
 * to be checked. Load and Save decrypt and encrypt the tree around the backend's work. Stores,
 * clients, backends and encryptors hold plain pointers to each other, cleared through removal
 * notifications.
 */
#include "settings/rsStorage.h"

#include "platform/core/ComponentStream.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/TextCodec.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

// WriteInt32 and the value accessors copy raw memory, so another byte order would change the block
// format; such a build stops here instead.
static_assert(std::endian::native == std::endian::little,
              "section blocks and value fields are little-endian in memory");

namespace {

// Table capacity grows by 8 records up to 16, by 16 up to 64, then by a quarter.
template <typename T> void GrowForOne(std::vector<T>& table) {
    size_t cap = table.capacity();
    // Callers run this before they allocate the record and insert it. The insertion then finds
    // room and does not reallocate the table.
    if (table.size() < cap)
        return;
    // When reserve allocates exactly what is asked, the capacity runs 0, 8, 16, 24, 40, 56, 72,
    // 90.
    size_t delta = cap <= 16 ? 8 : cap <= 64 ? 16 : cap / 4;
    table.reserve(cap + delta);
}

// Restores the delivery flag on every way out.
class TSuspendDelivery {
public:
    // The earlier state is remembered instead of assuming true, because suspensions nest: when a
    // backend clears a section during Load, the inner guard must hand back false, or clients would
    // hear of the keys loaded after it.
    explicit TSuspendDelivery(TrsClientList& List) : FList(List), FWas(List.Enabled()) {
        FList.SetEnabled(false);
    }
    ~TSuspendDelivery() { FList.SetEnabled(FWas); }
    // Ends the suspension early, for a message that has to go out while the guard is still in
    // scope; the destructor then sets the same value again.
    void Resume() { FList.SetEnabled(FWas); }
    TSuspendDelivery(const TSuspendDelivery&) = delete;
    TSuspendDelivery& operator=(const TSuspendDelivery&) = delete;

private:
    TrsClientList& FList;
    bool FWas;
};

// Section block I/O: a field either comes whole or reading stops.
bool ReadExact(TStream& s, void* buffer, int64_t count) {
    // A count of 0 succeeds without touching the stream. A short read is a failure, although its
    // bytes are already consumed, so callers give up instead of trying again.
    return count == 0 || s.Read(buffer, count) == count;
}

void WriteInt32(TStream& s, int32_t v) {
    s.WriteBuffer(&v, 4);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TrsKeyItem

int32_t TrsKeyItem::ValueInt32() const {
    int32_t v;
    std::memcpy(&v, Value, 4);
    return v;
}
int64_t TrsKeyItem::ValueInt64() const {
    int64_t v;
    std::memcpy(&v, Value, 8);
    return v;
}
double TrsKeyItem::ValueDouble() const {
    double v;
    std::memcpy(&v, Value, 8);
    return v;
}
TrsPoint TrsKeyItem::ValuePoint() const {
    TrsPoint p;
    std::memcpy(&p.X, Value, 4);
    std::memcpy(&p.Y, Value + 4, 4);
    return p;
}
void TrsKeyItem::SetValueInt32(int32_t V) {
    // A four-byte value fills half of the field. The rest is zeroed so that an earlier eight-byte
    // value leaves nothing behind for code that copies or tests all eight bytes.
    std::memset(Value, 0, 8);
    std::memcpy(Value, &V, 4);
}
void TrsKeyItem::SetValueInt64(int64_t V) {
    std::memcpy(Value, &V, 8);
}
void TrsKeyItem::SetValueDouble(double V) {
    std::memcpy(Value, &V, 8);
}
void TrsKeyItem::SetValuePoint(TrsPoint V) {
    std::memcpy(Value, &V.X, 4);
    std::memcpy(Value + 4, &V.Y, 4);
}
// Drops the value but leaves Kind, Name and SectionId alone, so a cleared integer key is still an
// integer and reads as 0. The swap gives the string's memory back, which clear() would normally
// keep.
void TrsKeyItem::ClearPayload() {
    std::string().swap(Data);
    std::memset(Value, 0, 8);
}

// ---------------------------------------------------------------------------------------------
// TrsKeyWrapper

TrsKeyWrapper::TrsKeyWrapper(TrsStorage* AStorage) : FStorage(AStorage) {}
TrsKeyWrapper::~TrsKeyWrapper() = default;

// One stream is created on first use and shared by the component and property methods. Each call
// empties it, so a reference from an earlier call loses its content, and two users cannot overlap.
TMemoryStream& TrsKeyWrapper::Scratch() {
    if (!FStream)
        FStream = std::make_unique<TMemoryStream>();
    FStream->Clear();
    return *FStream;
}

// Gives a copy of the record's bytes, positioned at the start for reading. Without a record or
// without byte data the stream is empty, which ReadProperties checks.
TMemoryStream& TrsKeyWrapper::ScratchWithData() {
    TMemoryStream& s = Scratch();
    if (FItem && FItem->HasData())
        s.WriteBuffer(FItem->Data.data(), static_cast<int64_t>(FItem->Data.size()));
    s.SetPosition(0);
    return s;
}

void TrsKeyWrapper::Release() {
    if (FItem)
        FItem->ClearPayload();
}

// The common first step of the setters: the old payload goes before the new kind is set, so bytes
// never stay under a kind that does not own them. Whatever is still needed from the old value must
// be copied before this call. Null means that no record is selected, and the setters then do
// nothing.
TrsKeyItem* TrsKeyWrapper::Retype(TrsKeyType Kind) {
    if (!FItem)
        return nullptr;
    Release();
    FItem->Kind = Kind;
    return FItem;
}

// The typed readers call this as their last statement with no return after it, so it must leave by
// an exception. For key K in section A the message names the key as \A\K.
void TrsKeyWrapper::Error(const char* TypeWord) {
    RaiseStorageError(0, "Can't read value of key \"" + KeyPath() + "\" as " + TypeWord + " type.");
}

std::string TrsKeyWrapper::AsString() {
    if (!FItem)
        return std::string();
    const TrsKeyItem& k = *FItem;
    char buf[32];
    switch (k.Kind) {
    case ktEmpty:
        return std::string();
    case ktString:
        return k.Data;
    case ktBinary:
        return HexText(k.Data, "\r\n", 0, false);
    case ktInteger:
    case ktReserved:
        return IntToStr(k.ValueInt32());
    case ktFloat:
        return FloatToStr(k.ValueDouble());
    case ktCurrency:
        return CurrToStr(TCurrency::FromScaled(k.ValueInt64()));
    case ktDateTime:
        return DateTimeToStr(k.ValueDouble());
    case ktBoolean:
        return k.ValueInt32() != 0 ? "True" : "False";
    case ktPoint: {
        TrsPoint p = k.ValuePoint();
        // The longest text, (-2147483648,-2147483648), has 25 characters and a terminator, so 32
        // bytes are enough.
        std::snprintf(buf, sizeof buf, "(%d,%d)", p.X, p.Y);
        return buf;
    }
    case ktInt64:
        return IntToStr(k.ValueInt64());
    }
    // The switch returns for each kind it lists. This is reached by a kind number outside that
    // list, which ReadBlock takes over from a stream as it stands.
    Error("string");
}

namespace {

// A binary value of exactly the size of Value, as its bytes.
template <class T> bool BinaryAs(const TrsKeyItem& Item, T& Value) {
    // The size has to match exactly; nothing is widened or cut. A four-byte binary value can thus
    // be read as an integer, while reading it as Int64 or float ends in Error.
    if (Item.Data.size() != sizeof Value)
        return false;
    std::memcpy(&Value, Item.Data.data(), sizeof Value);
    return true;
}

// Rounded to the nearest integer, halves to even; false when it has no integer value.
bool RoundedCurrency(int64_t scaled, int64_t& result) {
    // Currency is held times 10000. 25000 (2.5) gives q = 2 and r = 5000; q is even and stays 2.
    // 35000 (3.5) gives q = 3, which is odd and becomes 4. Division truncates toward zero, so
    // negative values need the mirrored test: -35000 gives -3 and -5000, and ends as -4.
    int64_t q = scaled / 10000, r = scaled % 10000;
    if (r > 5000 || (r == 5000 && (q & 1)))
        ++q;
    else if (r < -5000 || (r == -5000 && (q & 1)))
        --q;
    result = q;
    return true;
}

} // namespace

// No record and an empty key both read as 0. Points and reserved values have no integer form and
// end in Error, as do binary values of another size than four bytes.
int32_t TrsKeyWrapper::AsInteger() {
    if (!FItem)
        return 0;
    const TrsKeyItem& k = *FItem;
    int64_t r = 0;
    switch (k.Kind) {
    case ktEmpty:
        return 0;
    case ktString:
        return StrToInt(k.Data);
    case ktBinary:
        if (int32_t v; BinaryAs(k, v))
            return v;
        break;
    case ktInteger:
        return k.ValueInt32();
    case ktFloat:
    case ktDateTime:
        // The rounded value is 64 bits wide and only its low 32 bits are kept: 4294967298.0 reads
        // as 2 and raises no error. The step through uint32_t makes this cut explicit; currency
        // and Int64 values are cut the same way.
        if (TryBankersRound(k.ValueDouble(), r))
            return static_cast<int32_t>(static_cast<uint32_t>(r));
        break;
    case ktCurrency:
        RoundedCurrency(k.ValueInt64(), r);
        return static_cast<int32_t>(static_cast<uint32_t>(r));
    case ktBoolean:
        return k.ValueInt32() != 0 ? 1 : 0;
    case ktInt64:
        return static_cast<int32_t>(static_cast<uint32_t>(k.ValueInt64()));
    default:
        break;
    }
    Error("integer");
}

// Accepts fewer kinds than AsInteger: a date or a boolean ends in Error here. Rounding is the
// same, but the full 64-bit result is returned.
int64_t TrsKeyWrapper::AsInt64() {
    if (!FItem)
        return 0;
    const TrsKeyItem& k = *FItem;
    int64_t r = 0;
    switch (k.Kind) {
    case ktEmpty:
        return 0;
    case ktString:
        return StrToInt64(k.Data);
    case ktBinary:
        if (int64_t v; BinaryAs(k, v))
            return v;
        break;
    case ktInteger:
        return k.ValueInt32();
    case ktFloat:
        if (TryBankersRound(k.ValueDouble(), r))
            return r;
        break;
    case ktCurrency:
        RoundedCurrency(k.ValueInt64(), r);
        return r;
    case ktInt64:
        return k.ValueInt64();
    default:
        break;
    }
    Error("Int64");
}

// Dates are refused although they are stored as doubles, and so are booleans and points. An Int64
// beyond 2^53 may lose its last digits in the conversion.
double TrsKeyWrapper::AsFloat() {
    if (!FItem)
        return 0.0;
    const TrsKeyItem& k = *FItem;
    switch (k.Kind) {
    case ktEmpty:
        return 0.0;
    case ktString:
        return StrToFloat(k.Data);
    case ktBinary:
        if (double v; BinaryAs(k, v))
            return v;
        break;
    case ktInteger:
        return k.ValueInt32();
    case ktFloat:
        return k.ValueDouble();
    case ktCurrency:
        return TCurrency::FromScaled(k.ValueInt64()).ToDouble();
    case ktInt64:
        return static_cast<double>(k.ValueInt64());
    default:
        break;
    }
    Error("float");
}

// As text, only the two words that AsString writes for a boolean are understood, so "1" or "yes"
// ends in Error. Binary values, dates and points are refused too.
bool TrsKeyWrapper::AsBoolean() {
    if (!FItem)
        return false;
    const TrsKeyItem& k = *FItem;
    switch (k.Kind) {
    case ktEmpty:
        return false;
    case ktString:
        if (SameNames(k.Data, "True"))
            return true;
        if (SameNames(k.Data, "False"))
            return false;
        break;
    case ktInteger:
    case ktBoolean:
        return k.ValueInt32() != 0;
    case ktFloat: // any of the 64 bits set, so -0.0 is true
    case ktCurrency:
    case ktInt64:
        // Currency is tested in its scaled form: 0.0001 is stored as 1 and therefore true, while
        // AsInteger rounds the same key to 0.
        return k.ValueInt64() != 0;
    default:
        break;
    }
    Error("boolean");
}

// Unlike the typed readers this never calls Error: empty keys, points and unknown kinds give an
// empty variant. String and binary values go through the same constructor, so the variant does not
// show which of the two the key held.
TVariant TrsKeyWrapper::AsVariant() const {
    if (!FItem)
        return TVariant();
    const TrsKeyItem& k = *FItem;
    switch (k.Kind) {
    case ktString:
    case ktBinary:
        return TVariant(k.Data);
    case ktInteger:
    case ktReserved:
        return TVariant(k.ValueInt32());
    case ktFloat:
        return TVariant(k.ValueDouble());
    case ktCurrency:
        return TVariant(TCurrency::FromScaled(k.ValueInt64()));
    case ktDateTime:
        return TVariant::FromDate(k.ValueDouble());
    case ktBoolean:
        return TVariant(k.ValueInt32() != 0);
    case ktInt64:
        return TVariant(k.ValueInt64());
    default:
        return TVariant();
    }
}

void TrsKeyWrapper::SetAsString(const std::string& Value) {
    if (TrsKeyItem* item = Retype(ktString))
        item->Data = Value;
}

void TrsKeyWrapper::SetAsInteger(int32_t Value) {
    if (TrsKeyItem* item = Retype(ktInteger))
        item->SetValueInt32(Value);
}

void TrsKeyWrapper::SetAsInt64(int64_t Value) {
    if (TrsKeyItem* item = Retype(ktInt64))
        item->SetValueInt64(Value);
}

void TrsKeyWrapper::SetAsFloat(double Value) {
    if (TrsKeyItem* item = Retype(ktFloat))
        item->SetValueDouble(Value);
}

void TrsKeyWrapper::SetAsBoolean(bool Value) {
    // True is stored as -1 here but as 1 by SetAsVariant. Readers therefore have to test for
    // non-zero and must not compare with one of these numbers.
    if (TrsKeyItem* item = Retype(ktBoolean))
        item->SetValueInt32(Value ? -1 : 0);
}

void TrsKeyWrapper::SetAsPoint(TrsPoint Value) {
    if (TrsKeyItem* item = Retype(ktPoint))
        item->SetValuePoint(Value);
}

void TrsKeyWrapper::SetAsVariant(const TVariant& Value) {
    if (!FItem)
        return;
    // The payload is released before the type is looked at, so a variant type missing from the
    // switch leaves the key with its old kind and an empty value.
    Release();
    TrsKeyItem& k = *FItem;
    switch (Value.VarType()) {
    case varEmpty:
    case varNull:
        k.Kind = ktEmpty;
        break;
    case varSmallint:
    case varInteger:
    case varByte:
        k.Kind = ktInteger;
        k.SetValueInt32(static_cast<int32_t>(Value.IntegerValue()));
        break;
    case varSingle:
    case varDouble:
        k.Kind = ktFloat;
        k.SetValueDouble(Value.DoubleValue());
        break;
    case varCurrency:
        k.Kind = ktCurrency;
        // Reading passes this number to TCurrency::FromScaled, so it has to be the amount times
        // 10000: 1.5 is stored as 15000.
        k.SetValueInt64(Value.IntegerValue());
        break;
    case varDate:
        k.Kind = ktDateTime;
        k.SetValueDouble(Value.DoubleValue());
        break;
    case varOleStr:
        k.Kind = ktString;
        k.Data = TTextCodec::Utf16ToAnsi(Value.WideStringValue());
        break;
    case varString:
        k.Kind = ktString;
        k.Data = Value.StringValue();
        break;
    case varBoolean:
        k.Kind = ktBoolean;
        k.SetValueInt32(Value.IntegerValue() != 0 ? 1 : 0);
        break;
    case varInt64:
        k.Kind = ktInt64;
        k.SetValueInt64(Value.IntegerValue());
        break;
    }
}

void TrsKeyWrapper::SetBinary(const void* Buffer, size_t Size) {
    if (!FItem)
        return;
    // Copy first: Buffer may be the record's own bytes.
    std::string bytes(static_cast<const char*>(Buffer), Size);
    Retype(ktBinary)->Data = std::move(bytes);
}

// Takes the whole stream from its start, wherever its position was. The bytes are read before
// Retype, so if the read raises, the record keeps its old value.
void TrsKeyWrapper::AssignFromStream(TStream& Stream) {
    if (!FItem)
        return;
    int64_t size = Stream.Size();
    Stream.SetPosition(0);
    std::string bytes(static_cast<size_t>(size), '\0');
    Stream.ReadBuffer(bytes.data(), size);
    Retype(ktBinary)->Data = std::move(bytes);
}

// Writes at the stream's present position and returns the number of bytes written. The result is 0
// for no record, for a kind without byte data and for empty data alike.
int64_t TrsKeyWrapper::CopyToStream(TStream& Stream) const {
    if (!FItem || !FItem->HasData() || FItem->Data.empty())
        return 0;
    Stream.WriteBuffer(FItem->Data.data(), static_cast<int64_t>(FItem->Data.size()));
    return static_cast<int64_t>(FItem->Data.size());
}

void TrsKeyWrapper::WriteComponent(TComponent* Instance) {
    if (!FItem || !Instance)
        return;
    Release();
    TMemoryStream& s = Scratch();
    WriteComponentStream(s, *Instance);
    FItem->Kind = ktBinary;
    FItem->Data = s.ToString();
}

TComponent* TrsKeyWrapper::ReadComponent(TComponent* Instance) {
    TMemoryStream& s = ScratchWithData();
    return ReadComponentStream(s, Instance);
}

bool TrsKeyWrapper::WriteProperties(const TPersistent* Instance) {
    if (!FItem || !Instance)
        return true;
    TMemoryStream& s = Scratch();
    // The list is written to the scratch stream before Retype drops the old value, so an exception
    // on the way leaves the key unchanged.
    WritePropertyList(s, *Instance);
    Retype(ktBinary)->Data = s.ToString();
    return true;
}

bool TrsKeyWrapper::ReadProperties(TPersistent* Instance) {
    TMemoryStream& s = ScratchWithData();
    // An empty key leaves Instance as it is, and the method still returns true.
    if (s.Size() > 0 && Instance)
        ReadPropertyList(s, *Instance);
    return true;
}

void TrsKeyWrapper::ClearValue() {
    Release();
}

// Copies kind and value but not name or section, so the target stays where it is in the sorted
// table. The self check comes first because ClearPayload on the same record would erase the
// source.
void TrsKeyWrapper::AssignValueTo(TrsKeyItem& Target) const {
    if (&Target == FItem)
        return;
    Target.ClearPayload();
    if (!FItem) {
        Target.Kind = ktEmpty;
        return;
    }
    Target.Kind = FItem->Kind;
    std::memcpy(Target.Value, FItem->Value, 8);
    if (FItem->HasData())
        Target.Data = FItem->Data;
}

std::string TrsKeyWrapper::KeyName() const {
    return FItem ? FItem->Name : std::string();
}

std::string TrsKeyWrapper::KeyPath() {
    std::string section;
    if (FItem && FStorage && FItem->SectionId != 0) {
        // FSectionIndex is a remembered position, and sections move when others are inserted or
        // removed. It is used only while the record there still has the right id; otherwise it is
        // looked up again. If the section is gone the index becomes -1 and the path part is empty.
        if (FSectionIndex < 0 || FSectionIndex >= FStorage->SectionCount() ||
            FStorage->Sections(FSectionIndex).Id != FItem->SectionId)
            FSectionIndex = FStorage->IndexOfSectionId(FItem->SectionId);
        section = FStorage->SectionPath(FSectionIndex);
    }
    return "\\" + section + "\\" + KeyName();
}

// ---------------------------------------------------------------------------------------------
// TrsClientList

void TrsClientList::Register(TrsStorageClient* Client) {
    // A client that is already listed is ignored, so it is not told twice. Its Notifications() set
    // is read once, here; a later change of that set takes effect only after the client has left
    // and registered again.
    if (!Client || IndexOf(Client) >= 0)
        return;
    FClients.push_back(Client);
    TrsStorageNotifications kinds = Client->Notifications();
    for (int kind = 0; kind < rsNotificationKinds; ++kind) {
        if (!kinds.Contains(static_cast<TrsStorageNotification>(kind)))
            continue;
        std::vector<TrsStorageClient*>& row = FRows[kind];
        // A row starts with room for two clients and then doubles.
        if (row.size() == row.capacity())
            row.reserve(row.capacity() ? row.capacity() * 2 : 2);
        row.push_back(Client);
    }
}

void TrsClientList::Unregister(TrsStorageClient* Client) {
    int i = IndexOf(Client);
    if (i < 0)
        return;
    FClients.erase(FClients.begin() + i);
    for (auto& row : FRows) {
        row.erase(std::remove(row.begin(), row.end(), Client), row.end());
        // The swap frees the memory of an empty row. The vector object itself stays, so the
        // reference that Notify holds on its row remains valid when a client unregisters during
        // delivery.
        if (row.empty())
            std::vector<TrsStorageClient*>().swap(row);
    }
}

// The listed clients are cast up to TComponent instead of casting the argument down, so this can
// be asked about a component of another class, as TrsStorage::Notification does.
int TrsClientList::IndexOf(const TComponent* Client) const {
    for (size_t i = 0; i < FClients.size(); ++i)
        if (static_cast<const TComponent*>(FClients[i]) == Client)
            return static_cast<int>(i);
    return -1;
}

int TrsClientList::RowCount(int Kind) const {
    if (Kind < 0 || Kind >= rsNotificationKinds)
        return 0;
    return static_cast<int>(FRows[Kind].size());
}

bool TrsClientList::WillDeliver(int Kind) const {
    // Lets callers find out, before they build a text, whether a listener is registered and
    // delivery is on.
    return FEnabled && Kind >= 0 && Kind < rsNotificationKinds && !FRows[Kind].empty();
}

void TrsClientList::Notify(int Kind, const std::string& Text) {
    if (!WillDeliver(Kind))
        return;
    // A client may unregister itself while being told; walk by index against the live row.
    std::vector<TrsStorageClient*>& row = FRows[Kind];
    for (size_t i = 0; i < row.size(); ++i) {
        TrsStorageClient* c = row[i];
        if (c->Enabled())
            c->Notify(Kind, Text);
        // With clients A, B, C and i = 1, B leaving makes the row A, C; i drops to 0, the loop
        // raises it to 1, and C is not skipped. At i = 0 the unsigned index wraps and the
        // increment brings it back to 0. The pointer c is only compared here, never followed, as
        // the client may no longer exist.
        if (i < row.size() && row[i] != c)
            --i; // c left the row
    }
}

// ---------------------------------------------------------------------------------------------
// TrsStorage

TrsStorage::TrsStorage(TComponent* AOwner)
    : TComponent(AOwner), FKeyWrapper(std::make_unique<TrsKeyWrapper>(this)),
      FSectionWrapper(std::make_unique<TrsSectionWrapper>(this)),
      FClientList(std::make_unique<TrsClientList>()) {}

TrsStorage::~TrsStorage() {
    // On the stack: the same first step, while this is still a store.
    if (!DestructionPrepared())
        TrsStorage::BeforeDestruction();
    // Clear has normally emptied both tables by now. Records are left only if it was interrupted
    // by an exception, and they are freed here.
    for (TrsKeyItem* k : FKeys)
        delete k;
    for (TrsSectionItem* s : FSections)
        delete s;
}

// Close (saving per options), clear, and leave the backend, the encryptor and the clients.
void TrsStorage::ReleaseLinks() {
    // The order matters. Closing may save, which needs the backend, the encryptor and the full
    // tree, so it comes before Clear and before the links are cut. Clearing an open store first
    // would save an empty tree over the stored one.
    Destroying();
    CloseQuietly();
    try {
        Clear();
    } catch (const std::exception& e) {
        ReportDestructionError(e);
    }
    SetStorageData(nullptr);
    SetEncryptor(nullptr);
    // SetStorage(nullptr) makes the client unregister itself, which shortens the list and ends the
    // loop.
    while (FClientList->Count() > 0)
        FClientList->Items(FClientList->Count() - 1)->SetStorage(nullptr);
}

void TrsStorage::BeforeDestruction() {
    ReleaseLinks();
    TComponent::BeforeDestruction();
}

// For use during destruction, where an exception from Save must not get out. SetActive leaves
// FActive true when Save raises, so it is forced to false here; a second call on the same way out
// then returns at once instead of saving again.
void TrsStorage::CloseQuietly() {
    try {
        SetActive(false);
    } catch (const std::exception& e) {
        FActive = false;
        ReportDestructionError(e);
    }
}

// FActive is set after loading, so when Reload raises, the store stays closed and a later close
// does not save a half-loaded tree.
void TrsStorage::DoActivate() {
    Reload();
    FActive = true;
}

void TrsStorage::SetActive(bool Value) {
    if (Value == FActive)
        return;
    if (Value) {
        if (IsLoading()) {
            // Opened by Loaded, once the links of the stored configuration are in place.
            FActive = true;
            return;
        }
        DoActivate();
    } else {
        if (IsLoading()) {
            // Never opened yet: there is nothing to save.
            FActive = false;
            return;
        }
        // Saving comes before the flag changes. If it raises, the store stays active and the
        // caller can try again.
        if (FOptions.Contains(soSaveOnClose))
            Save();
        FActive = false;
        FKeyWrapper->ReleaseStream();
    }
}

void TrsStorage::Loaded() {
    TComponent::Loaded();
    if (FActive) {
        // Until now FActive was only a request noted by SetActive. It is reset so that a failing
        // DoActivate leaves the store closed.
        FActive = false;
        DoActivate();
    }
}

void TrsStorage::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation != opRemove || !AComponent)
        return;
    if (AComponent == FStorageData || AComponent == FEncryptor) {
        // Save while the departing component still works, but only on the way out.
        if (IsDestroying())
            CloseQuietly();
        if (AComponent == FStorageData) {
            TrsStorageData* old = FStorageData;
            FStorageData = nullptr;
            old->RemoveStore(this);
        }
        if (AComponent == FEncryptor)
            FEncryptor = nullptr;
    }
    // The lookup proves that the component is a registered client, and this is what makes the
    // downcast valid.
    if (FClientList->IndexOf(AComponent) >= 0)
        FClientList->Unregister(static_cast<TrsStorageClient*>(AComponent));
}

void TrsStorage::SetEncryptor(TrsEncryptor* Value) {
    if (Value == FEncryptor)
        return;
    if (FEncryptor) {
        FEncryptor->BindStorage(nullptr);
        RemoveFreeNotification(FEncryptor);
    }
    FEncryptor = Value;
    // FreeNotification has the encryptor report its own destruction; Notification then clears
    // FEncryptor, so no dangling pointer is left for Save or Load.
    if (FEncryptor) {
        FreeNotification(FEncryptor);
        FEncryptor->BindStorage(this);
    }
}

void TrsStorage::SetStorageData(TrsStorageData* Value) {
    if (Value == FStorageData)
        return;
    if (FStorageData) {
        TrsStorageData* old = FStorageData;
        FStorageData = nullptr;
        old->RemoveStore(this);
        // The old backend now works for no store at all, even if another one had been selected.
        // That store loses nothing, because its Load and Save select it again before they use the
        // backend.
        old->FCurrent = -1;
        RemoveFreeNotification(old);
    }
    FStorageData = Value;
    if (FStorageData)
        FStorageData->SelectStore(this);
}

void TrsStorage::NotifyClients(int Kind, const std::string& Text) {
    FClientList->Notify(Kind, Text);
}

template <typename TextFn> void TrsStorage::NotifyClientsLazy(int Kind, TextFn Text) {
    // The text is built only when a client will receive it. Section paths cost a walk up the tree,
    // which is thus skipped while delivery is suspended or nobody listens.
    if (FClientList->WillDeliver(Kind))
        FClientList->Notify(Kind, Text());
}

// Both caches remember table indices, not records. Code that shifts a table must drop the matching
// cache or set it anew, or FindKey would return a neighbouring record.
void TrsStorage::InvalidateCaches() {
    FLastSectionValid = false;
    FLastKeyValid = false;
}

// The root has no record: it is index -1 in the table and id 0 as a parent. Real sections get ids
// from 1 up.
int32_t TrsStorage::CurrentSectionId() const {
    return FCurrent < 0 ? 0 : FSections[static_cast<size_t>(FCurrent)]->Id;
}

void TrsStorage::SetCurrent(int Index) {
    if (Index != FCurrent) {
        FCurrent = Index;
        FLastSectionValid = false; // relative texts resolve differently now
    }
}

// Binary search among the children of ParentId; InsertAt receives where Name would go.
int TrsStorage::FindChild(int32_t ParentId, std::string_view Name, int& InsertAt) const {
    auto it =
        std::lower_bound(FSections.begin(), FSections.end(), 0, [&](const TrsSectionItem* s, int) {
            if (s->ParentId != ParentId)
                return s->ParentId < ParentId;
            return CompareNames(s->Name, Name) < 0;
        });
    // The 0 passed to lower_bound is a dummy, since the comparison uses ParentId and Name
    // directly. With (0,A), (0,C), (1,B) in the table, a search for B under 0 sets InsertAt to 1
    // and returns -1. InsertAt is set on failure too, because InsertSection takes it as the place
    // for the new record.
    InsertAt = static_cast<int>(it - FSections.begin());
    if (Name.empty())
        return -1;
    if (it != FSections.end() && (*it)->ParentId == ParentId && SameNames((*it)->Name, Name))
        return InsertAt;
    return -1;
}

// Position must come from FindChild for the same name and parent, or the table loses the order
// that the binary searches rely on.
int TrsStorage::InsertSection(int Position, std::string_view Name, int32_t ParentId) {
    GrowForOne(FSections);
    auto* s = new TrsSectionItem{std::string(Name), ++FIdCounter, ParentId};
    FSections.insert(FSections.begin() + Position, s);
    // Records from Position on move up by one, and the current section has to move with them. The
    // id index and the section cache hold positions as well and are dropped; keys refer to
    // sections by id and need no change.
    if (FCurrent >= Position)
        ++FCurrent;
    FIdIndexValid = false;
    FLastSectionValid = false;
    return Position;
}

int TrsStorage::ResolveSection(std::string_view Path, bool CanCreate, TStart Start) {
    if (Path.empty())
        return -1;
    // Under stByPath, \A\B starts at the root and A\B at the current section. stRoot and stCurrent
    // fix the start and merely skip leading separators.
    bool fromRoot = Start == stRoot || (Start == stByPath && IsPathSeparator(Path[0]));
    int32_t parentId = fromRoot ? 0 : CurrentSectionId();
    int result = fromRoot ? -1 : FCurrent;
    size_t i = 0;
    while (i < Path.size() && IsPathSeparator(Path[i]))
        ++i;
    // A path of nothing but separators means the starting section. For the root that is -1, the
    // value also used for failure, so a caller to whom the root matters has to sort it out
    // beforehand.
    if (i == Path.size())
        return result;
    for (;;) {
        size_t end = FindPathSeparator(Path, i);
        if (end == std::string_view::npos)
            end = Path.size();
        std::string_view name = Path.substr(i, end - i);
        int insertAt = 0;
        int index = FindChild(parentId, name, insertAt);
        if (index < 0) {
            // An empty name comes from a doubled separator, as in A\\B, and fails even when
            // creating. Sections created for the earlier steps of the path stay.
            if (!CanCreate || name.empty())
                return -1;
            index = InsertSection(insertAt, name, parentId);
        }
        parentId = FSections[static_cast<size_t>(index)]->Id;
        if (end == Path.size() || end + 1 == Path.size())
            return index;
        i = end + 1;
    }
}

int TrsStorage::FindSection(const std::string& Path, bool CanCreate) {
    return ResolveSection(Path, CanCreate, stByPath);
}

bool TrsStorage::SectionExists(const std::string& Path) {
    return FindSection(Path, false) >= 0;
}

// Clients are told, and true is returned, also when the section was there before; this reports
// that the section exists, not that it is new.
bool TrsStorage::CreateSection(const std::string& Path) {
    int index = FindSection(Path, true);
    if (index < 0)
        return false;
    NotifyClientsLazy(snSectionCreated, [&] { return SectionPath(index); });
    return true;
}

int TrsStorage::IndexOfSectionId(int32_t Id) const {
    if (Id <= 0)
        return -1;
    if (!FIdIndexValid) {
        // The index is an array addressed by id, with -1 for ids no longer in use. It is rebuilt
        // on the first lookup after a change, so a long run of insertions pays for it once, not
        // per section.
        FIdIndex.assign(static_cast<size_t>(FIdCounter) + 1, -1);
        for (size_t i = 0; i < FSections.size(); ++i)
            FIdIndex[static_cast<size_t>(FSections[i]->Id)] = static_cast<int>(i);
        FIdIndexValid = true;
    }
    if (static_cast<size_t>(Id) >= FIdIndex.size())
        return -1;
    return FIdIndex[static_cast<size_t>(Id)];
}

std::string TrsStorage::SectionPath(int Index) const {
    if (Index < 0 || Index >= SectionCount())
        return std::string();
    // Collect the chain first, then join once.
    std::vector<const TrsSectionItem*> chain;
    const TrsSectionItem* s = FSections[static_cast<size_t>(Index)];
    for (;;) {
        chain.push_back(s);
        if (s->ParentId == 0)
            break;
        int parent = IndexOfSectionId(s->ParentId);
        // A parent that cannot be found ends the walk, and the path then starts at the highest
        // section reached.
        if (parent < 0)
            break;
        s = FSections[static_cast<size_t>(parent)];
    }
    std::string path;
    // The chain runs from child to parent and is joined backwards: B, A becomes A\B. There is no
    // leading separator, which suits SetRootSection, as that resolves from the root anyway.
    for (size_t i = chain.size(); i-- > 0;) {
        path += chain[i]->Name;
        if (i != 0)
            path += '\\';
    }
    return path;
}

bool TrsStorage::EnterSection(const std::string& Name) {
    // stCurrent keeps the search below the current section even when Name begins with a separator.
    // Nothing is created: a missing section gives false and the position stays.
    int index = ResolveSection(Name, false, stCurrent);
    if (index < 0)
        return false;
    SetCurrent(index);
    if (!FRootSection.empty())
        FRootSection += '\\';
    FRootSection += Name;
    return true;
}

bool TrsStorage::LeaveSection() {
    if (FCurrent < 0)
        return false;
    int32_t parentId = FSections[static_cast<size_t>(FCurrent)]->ParentId;
    if (parentId == 0) {
        SetCurrent(-1);
        FRootSection.clear();
    } else {
        SetCurrent(IndexOfSectionId(parentId));
        // FRootSection is the text twin of FCurrent and loses its last name here: A\B\C becomes
        // A\B. Both have to change together, because ClearSection and LoadSectionFromStream
        // remember the text to find their way back.
        size_t sep = LastPathSeparator(FRootSection);
        if (sep != std::string::npos)
            FRootSection.erase(sep);
    }
    return true;
}

// Value is read from the root, with or without a leading separator, and missing sections are
// created. An empty value selects the root. Clients are told even when nothing changed.
void TrsStorage::SetRootSection(const std::string& Value) {
    int index = Value.empty() ? -1 : ResolveSection(Value, true, stRoot);
    SetCurrent(index);
    FRootSection = Value;
    NotifyClients(snRootSectionChanged, Value);
}

// Gives the first record that does not sort before the name: the first of several duplicates, or
// the place where a new key belongs.
int TrsStorage::LowerKey(int32_t SectionId, std::string_view Name) const {
    auto it = std::lower_bound(FKeys.begin(), FKeys.end(), 0, [&](const TrsKeyItem* k, int) {
        if (k->SectionId != SectionId)
            return k->SectionId < SectionId;
        return CompareNames(k->Name, Name) < 0;
    });
    return static_cast<int>(it - FKeys.begin());
}

// Gives the place after all records of that name. ReadBlock inserts there, while FindKey looks
// with LowerKey.
int TrsStorage::UpperKey(int32_t SectionId, std::string_view Name) const {
    auto it = std::upper_bound(FKeys.begin(), FKeys.end(), 0, [&](int, const TrsKeyItem* k) {
        if (k->SectionId != SectionId)
            return SectionId < k->SectionId;
        return CompareNames(Name, k->Name) < 0;
    });
    return static_cast<int>(it - FKeys.begin());
}

int TrsStorage::InsertKey(int Position, std::string_view Name, int32_t SectionId) {
    GrowForOne(FKeys);
    auto* k = new TrsKeyItem;
    k->Name.assign(Name);
    k->SectionId = SectionId;
    FKeys.insert(FKeys.begin() + Position, k);
    // The insertion may have shifted the key that was cached, so the cache is pointed at the new
    // one. That also serves a caller who uses the same path next.
    FLastKeyName.assign(Name);
    FLastKeySection = SectionId;
    FLastKey = Position;
    FLastKeyValid = true;
    return Position;
}

int TrsStorage::FindKey(const std::string& Path, bool CanCreate) {
    size_t sep = LastPathSeparator(Path);
    std::string_view name = Path;
    int32_t sectionId = 0;
    // K means a key of the current section, \K one of the root, and A\K one of section A, which is
    // looked up or created first.
    if (sep == std::string::npos) {
        sectionId = CurrentSectionId();
    } else {
        name = std::string_view(Path).substr(sep + 1);
        std::string_view sectionText = std::string_view(Path).substr(0, sep);
        if (sectionText.empty()) {
            sectionId = 0; // the only separator leads: a key of the root
        } else if (FLastSectionValid && FLastSectionText == sectionText) {
            // The cached index can be used unchecked because InsertSection, SetCurrent,
            // ClearContents and Clear drop the cache when positions or the meaning of relative
            // paths change.
            sectionId = FSections[static_cast<size_t>(FLastSection)]->Id;
        } else {
            int index = ResolveSection(sectionText, CanCreate, stByPath);
            if (index < 0)
                return -1;
            FLastSectionText.assign(sectionText);
            FLastSection = index;
            FLastSectionValid = true;
            sectionId = FSections[static_cast<size_t>(index)]->Id;
        }
    }
    // The cache compares names exactly, so another spelling that SameNames would accept merely
    // takes the slower search. The accessor is set on a hit too, since it may point at another
    // record by now.
    if (FLastKeyValid && FLastKeySection == sectionId && FLastKeyName == name) {
        FKeyWrapper->SetItem(FKeys[static_cast<size_t>(FLastKey)]);
        return FLastKey;
    }
    int pos = LowerKey(sectionId, name);
    if (pos < KeyCount() && FKeys[static_cast<size_t>(pos)]->SectionId == sectionId &&
        SameNames(FKeys[static_cast<size_t>(pos)]->Name, name)) {
        FLastKeyName.assign(name);
        FLastKeySection = sectionId;
        FLastKey = pos;
        FLastKeyValid = true;
        FKeyWrapper->SetItem(FKeys[static_cast<size_t>(pos)]);
        return pos;
    }
    // A failed search leaves the accessor on its previous record, so callers must check the result
    // before they use it.
    if (!CanCreate)
        return -1;
    InsertKey(pos, name, sectionId);
    TrsKeyItem* k = FKeys[static_cast<size_t>(pos)];
    DoKeyAdd(pos);
    // A handler may have used the store meanwhile: point the accessor at the new record again,
    // wherever it now lies.
    int index = IndexOfKey(k, pos);
    // The result is the key's present index, or -1 if a handler deleted it; the Write methods then
    // write nothing. A key that moved makes the cached position wrong.
    if (index != pos)
        FLastKeyValid = false;
    if (index >= 0)
        FKeyWrapper->SetItem(k);
    return index;
}

// The accessor is set before clients and the handler run, so during the event it stands on the key
// being reported. The new key is still empty then; its value is written after this returns.
void TrsStorage::DoKeyAdd(int Index) {
    TrsKeyItem* k = FKeys[static_cast<size_t>(Index)];
    FKeyWrapper->SetItem(k);
    NotifyClientsLazy(snKeyAdded, [&] { return k->Name; });
    if (OnKeyAdd)
        OnKeyAdd(this, k->Name);
}

// Runs while the record is still in the table, so its value can be read during the event. Removing
// and freeing it is left to the caller.
void TrsStorage::DoKeyDeletion(int Index) {
    TrsKeyItem* k = FKeys[static_cast<size_t>(Index)];
    FKeyWrapper->SetItem(k);
    NotifyClientsLazy(snKeyDeleting, [&] { return k->Name; });
    if (OnKeyDeletion)
        OnKeyDeletion(this, k->Name);
}

// Where the record is now; Hint is where it was (handlers rarely move anything).
int TrsStorage::IndexOfKey(const TrsKeyItem* Key, int Hint) const {
    if (Hint >= 0 && Hint < KeyCount() && FKeys[static_cast<size_t>(Hint)] == Key)
        return Hint;
    auto it = std::find(FKeys.begin(), FKeys.end(), Key);
    return it == FKeys.end() ? -1 : static_cast<int>(it - FKeys.begin());
}

void TrsStorage::RemoveKeyAt(int Index) {
    TrsKeyItem* k = FKeys[static_cast<size_t>(Index)];
    DoKeyDeletion(Index);
    // The handler may have moved things; remove the record wherever it now is.
    auto it = std::find(FKeys.begin(), FKeys.end(), k);
    if (it == FKeys.end())
        return;
    FKeys.erase(it);
    // The accessor must not keep a pointer to a record that is about to be freed.
    if (FKeyWrapper->Item() == k)
        FKeyWrapper->SetItem(nullptr);
    delete k;
    FLastKeyValid = false;
}

// Every key of the section goes through the deleting step in table order; the records are then
// removed together, which keeps clearing a large section linear.
void TrsStorage::RemoveKeysOf(int32_t SectionId) {
    int first = -1, last = -1;
    if (!FindKeyRange(SectionId, first, last))
        return;
    std::vector<TrsKeyItem*> doomed(FKeys.begin() + first, FKeys.begin() + last);
    for (size_t i = 0; i < doomed.size(); ++i) {
        // As long as handlers change nothing, the i-th record still lies at first + i and the hint
        // hits at once. One that a handler deleted gives -1 and is passed over.
        int index = IndexOfKey(doomed[i], first + static_cast<int>(i));
        if (index >= 0)
            DoKeyDeletion(index);
    }
    // Remove what is still in the table (a handler could have deleted some itself).
    std::sort(doomed.begin(), doomed.end());
    // The pointers were sorted by address so that this test takes a binary search instead of a
    // scan for each key in the table.
    auto isDoomed = [&](TrsKeyItem* k) {
        return std::binary_search(doomed.begin(), doomed.end(), k);
    };
    std::vector<TrsKeyItem*> removed;
    // The partition has to be stable: the remaining keys must keep their order, or later binary
    // searches would miss some. Only records still in the table end up behind keep, so one that a
    // handler already deleted is not freed twice.
    auto keep = std::stable_partition(FKeys.begin(), FKeys.end(),
                                      [&](TrsKeyItem* k) { return !isDoomed(k); });
    removed.assign(keep, FKeys.end());
    FKeys.erase(keep, FKeys.end());
    for (TrsKeyItem* k : removed) {
        if (FKeyWrapper->Item() == k)
            FKeyWrapper->SetItem(nullptr);
        delete k;
    }
    FLastKeyValid = false;
}

// The range is half open, [First, Last). Without keys both are -1, so Last - First is 0 and
// WriteBlock can use the difference as a count.
bool TrsStorage::FindKeyRange(int32_t SectionId, int& First, int& Last) const {
    auto lo = std::lower_bound(FKeys.begin(), FKeys.end(), SectionId,
                               [](const TrsKeyItem* k, int32_t id) { return k->SectionId < id; });
    auto hi = std::upper_bound(lo, FKeys.end(), SectionId,
                               [](int32_t id, const TrsKeyItem* k) { return id < k->SectionId; });
    if (lo == hi) {
        First = Last = -1;
        return false;
    }
    First = static_cast<int>(lo - FKeys.begin());
    Last = static_cast<int>(hi - FKeys.begin());
    return true;
}

namespace {

// The range of section records whose ParentId is Id.
template <typename Table>
void ChildRange(const Table& sections, int32_t id, int& first, int& last) {
    // This works because FSections is sorted by ParentId before Name, which puts all children of a
    // section side by side. Without children first equals last.
    auto lo = std::lower_bound(sections.begin(), sections.end(), id,
                               [](const TrsSectionItem* s, int32_t v) { return s->ParentId < v; });
    auto hi = std::upper_bound(lo, sections.end(), id,
                               [](int32_t v, const TrsSectionItem* s) { return v < s->ParentId; });
    first = static_cast<int>(lo - sections.begin());
    last = static_cast<int>(hi - sections.begin());
}

} // namespace

// Removes the subtree below a section, deepest first, without recursion (blocks read from a file
// can nest arbitrarily deep). For each section: its children from the last to the first are
// cleared the same way, then the child records go, then the section's own keys.
void TrsStorage::ClearContents(int SectionIndex) {
    struct TFrame {
        int32_t Id;
        int Cursor; // next child to visit, counting down
    };
    std::vector<TFrame> stack;
    auto push = [&](int32_t id) {
        int first = 0, last = 0;
        ChildRange(FSections, id, first, last);
        // The frame stores a count, not positions: three children are visited as offsets 2, 1 and
        // 0.
        stack.push_back({id, last - first});
    };
    push(SectionIndex < 0 ? 0 : FSections[static_cast<size_t>(SectionIndex)]->Id);
    while (!stack.empty()) {
        TFrame& top = stack.back();
        if (top.Cursor > 0) {
            --top.Cursor;
            int first = 0, last = 0;
            // The range is searched again at each step, because clearing the previous child may
            // have removed records and shifted the table. Indices must not be kept across a push.
            ChildRange(FSections, top.Id, first, last);
            int childIndex = first + top.Cursor;
            // A handler may have removed sections meanwhile; an offset past the end is simply
            // skipped.
            if (childIndex < last)
                push(FSections[static_cast<size_t>(childIndex)]->Id);
            continue;
        }
        // top refers into the stack and is invalid after pop_back, so the id is copied first.
        int32_t id = top.Id;
        stack.pop_back();
        int first = 0, last = 0;
        ChildRange(FSections, id, first, last);
        if (last > first) {
            for (int i = first; i < last; ++i)
                delete FSections[static_cast<size_t>(i)];
            FSections.erase(FSections.begin() + first, FSections.begin() + last);
            // Sections behind the removed ones move down, and the current section keeps its record
            // by moving with them. It is not among those removed, as ClearCurrentSection clears
            // what lies below it.
            if (FCurrent >= last)
                FCurrent -= last - first;
            FIdIndexValid = false;
            FLastSectionValid = false;
        }
        RemoveKeysOf(id);
    }
}

void TrsStorage::ClearCurrentSection() {
    {
        // Clients get one message for the whole section instead of one per key, so delivery is off
        // until the inner scope ends. The OnKeyDeletion event does not go through the client list
        // and still runs for each key.
        TSuspendDelivery suspend(*FClientList);
        ClearContents(FCurrent);
    }
    NotifyClientsLazy(snSectionCleared, [&] { return SectionPath(FCurrent); });
}

void TrsStorage::ClearSection(const std::string& Path) {
    std::string remembered = FRootSection;
    // The path is taken from the root and created if missing, so clearing an unknown section
    // leaves an empty one behind. An empty path clears the whole tree.
    SetRootSection(Path);
    ClearCurrentSection();
    SetRootSection(remembered);
}

void TrsStorage::Clear() {
    {
        TSuspendDelivery suspend(*FClientList);
        // The walk uses a copy because a handler may delete keys; those give -1 below and are
        // skipped.
        std::vector<TrsKeyItem*> keys = FKeys;
        for (size_t i = 0; i < keys.size(); ++i) {
            int index = IndexOfKey(keys[i], static_cast<int>(i));
            if (index >= 0)
                DoKeyDeletion(index);
        }
        for (TrsKeyItem* k : FKeys)
            delete k;
        FKeys.clear();
        FKeyWrapper->SetItem(nullptr);
        for (TrsSectionItem* s : FSections)
            delete s;
        FSections.clear();
        // Ids start at 1 again. This is possible because no section or key that refers to an old
        // id is left.
        FIdCounter = 0;
        FIdIndexValid = false;
        InvalidateCaches();
        FCurrent = -1;
        FRootSection.clear();
    }
    NotifyClients(snCleared, std::string());
}

// Count is the number of keys to come, on top of those present. Calling this before a large load
// spares the repeated steps of GrowForOne.
void TrsStorage::ReserveKeys(int Count) {
    if (Count > 0)
        FKeys.reserve(FKeys.size() + static_cast<size_t>(Count));
}

void TrsStorage::ReserveSections(int Count) {
    if (Count > 0)
        FSections.reserve(FSections.size() + static_cast<size_t>(Count));
}

// --- typed access

bool TrsStorage::ReadBoolean(const std::string& Path, bool Default) {
    // The default stands in for a missing key only. A key that exists but cannot be converted
    // raises an error through the accessor, and an empty one reads as false.
    if (FindKey(Path, false) < 0)
        return Default;
    return FKeyWrapper->AsBoolean();
}

std::string TrsStorage::ReadString(const std::string& Path, const std::string& Default) {
    if (FindKey(Path, false) < 0)
        return Default;
    return FKeyWrapper->AsString();
}

// A result of 0 means a missing key as well as one without byte data; KeyExists tells the two
// apart.
int64_t TrsStorage::ReadBinary(const std::string& Path, TStream& Stream) {
    if (FindKey(Path, false) < 0)
        return 0;
    return FKeyWrapper->CopyToStream(Stream);
}

// As in the other Write methods, the key is created when missing and takes the kind of the new
// value whatever it was before. If FindKey fails, for example on a path with a doubled separator,
// nothing is written and no error is raised.
void TrsStorage::WriteBoolean(const std::string& Path, bool Value) {
    if (FindKey(Path, true) >= 0)
        FKeyWrapper->SetAsBoolean(Value);
}

void TrsStorage::WriteString(const std::string& Path, const std::string& Value) {
    if (FindKey(Path, true) >= 0)
        FKeyWrapper->SetAsString(Value);
}

void TrsStorage::WriteString(const std::string& Path, const char* Value) {
    // A null pointer is written as an empty text, since std::string cannot be built from null.
    WriteString(Path, std::string(Value ? Value : ""));
}

void TrsStorage::WriteInteger(const std::string& Path, int32_t Value) {
    if (FindKey(Path, true) >= 0)
        FKeyWrapper->SetAsInteger(Value);
}

void TrsStorage::WriteInt64(const std::string& Path, int64_t Value) {
    if (FindKey(Path, true) >= 0)
        FKeyWrapper->SetAsInt64(Value);
}

void TrsStorage::WriteFloat(const std::string& Path, double Value) {
    if (FindKey(Path, true) >= 0)
        FKeyWrapper->SetAsFloat(Value);
}

void TrsStorage::WritePoint(const std::string& Path, TrsPoint Value) {
    if (FindKey(Path, true) >= 0)
        FKeyWrapper->SetAsPoint(Value);
}

void TrsStorage::WriteBinary(const std::string& Path, const void* Buffer, size_t Size) {
    if (FindKey(Path, true) >= 0)
        FKeyWrapper->SetBinary(Buffer, Size);
}

void TrsStorage::WriteStream(const std::string& Path, TStream& Stream) {
    if (FindKey(Path, true) >= 0)
        FKeyWrapper->AssignFromStream(Stream);
}

void TrsStorage::WriteVariant(const std::string& Path, const TVariant& Value) {
    if (FindKey(Path, true) >= 0)
        FKeyWrapper->SetAsVariant(Value);
}

bool TrsStorage::KeyExists(const std::string& Path) {
    return FindKey(Path, false) >= 0;
}

// Deleting a missing key does nothing. Where a block brought in duplicates, one record is removed
// and the others stay.
void TrsStorage::DeleteKey(const std::string& Path) {
    int index = FindKey(Path, false);
    if (index >= 0)
        RemoveKeyAt(index);
}

// --- section blocks

namespace {

// Names are written with a one-byte length; a longer name keeps its first 255 bytes so that the
// block stays readable.
void WriteName(TStream& s, const std::string& name) {
    uint8_t length = static_cast<uint8_t>(std::min<size_t>(name.size(), 255));
    s.WriteBuffer(&length, 1);
    s.WriteBuffer(name.data(), length);
}

// A string key ab with the value xyz takes 12 bytes: 1 for the name's length, 2 for the name, 2
// for the kind, 4 for the size and 3 for the text. ReadBlock has the matching switch, and both
// must agree on the width of each kind or all that follows is misread.
void WriteKeyEntry(TStream& s, const TrsKeyItem& k) {
    WriteName(s, k.Name);
    uint16_t kind = k.Kind;
    s.WriteBuffer(&kind, 2);
    switch (k.Kind) {
    case ktString:
    case ktBinary:
        WriteInt32(s, static_cast<int32_t>(k.Data.size()));
        s.WriteBuffer(k.Data.data(), static_cast<int64_t>(k.Data.size()));
        break;
    case ktInteger:
    case ktBoolean:
    case ktReserved:
        s.WriteBuffer(k.Value, 4);
        break;
    case ktFloat:
    case ktDateTime:
    case ktCurrency:
    case ktInt64:
    case ktPoint:
        s.WriteBuffer(k.Value, 8);
        break;
    default:
        break;
    }
}

} // namespace

// Depth first without recursion: a frame per open section, its next child and its key range.
void TrsStorage::WriteBlock(int SectionIndex, TStream& Stream) {
    struct TFrame {
        int32_t Id;
        int NextChild, EndChild;
    };
    std::vector<TFrame> stack;
    auto open = [&](int32_t id) {
        int first = 0, last = 0, kFirst = -1, kLast = -1;
        ChildRange(FSections, id, first, last);
        FindKeyRange(id, kFirst, kLast);
        // The format puts the number of sub-sections first, then the number of keys, then each
        // sub-section as name and block, and the section's own keys last. A root holding just
        // section A with one key is written as 1, 0, the name A, then 0, 1 and the key entry.
        WriteInt32(Stream, last - first);
        WriteInt32(Stream, kLast - kFirst);
        stack.push_back({id, first, last});
    };
    open(SectionIndex < 0 ? 0 : FSections[static_cast<size_t>(SectionIndex)]->Id);
    while (!stack.empty()) {
        TFrame& top = stack.back();
        if (top.NextChild < top.EndChild) {
            // The child is fetched and the cursor moved on before open is called, since open
            // pushes a frame and may move the stack, after which top is invalid.
            const TrsSectionItem* child = FSections[static_cast<size_t>(top.NextChild++)];
            WriteName(Stream, child->Name);
            open(child->Id);
            continue;
        }
        int kFirst = -1, kLast = -1;
        if (FindKeyRange(top.Id, kFirst, kLast))
            for (int i = kFirst; i < kLast; ++i)
                WriteKeyEntry(Stream, *FKeys[static_cast<size_t>(i)]);
        stack.pop_back();
    }
}

// An unknown section writes nothing at all, not even the two counts. An empty path writes the
// whole tree.
void TrsStorage::SaveSectionToStream(const std::string& Path, TStream& Stream) {
    int index = -1;
    if (!Path.empty()) {
        index = FindSection(Path, false);
        if (index < 0)
            return;
    }
    WriteBlock(index, Stream);
}

// Reads one block into the current section, without recursion. Stops at the first field that
// cannot be read whole and at a sub-section name that cannot be a section name (empty, or
// holding a separator, which would lead the reading out of the section it fills).
void TrsStorage::ReadBlock(TStream& Stream) {
    struct TFrame {
        int32_t Children, Keys;
        bool InKeys;
    };
    std::vector<TFrame> stack;
    // The sections being filled, outermost first. New records are children of the innermost
    // one and sort after all of these, so their indices stay valid while reading.
    struct TOpen {
        int Index;
        int32_t Id;
    };
    std::vector<TOpen> sections{{FCurrent, CurrentSectionId()}};
    auto readCounts = [&]() {
        int32_t counts[2];
        if (!ReadExact(Stream, counts, 8))
            return false;
        // Counts are taken as they come: a negative one fails the tests for more than 0 below and
        // works like 0.
        stack.push_back({counts[0], counts[1], false});
        return true;
    };
    // Leaving early here or further down keeps what was read so far and leaves the current section
    // where the reading stood; LoadSectionFromStream puts it back.
    if (!readCounts())
        return;
    std::string name;
    while (!stack.empty()) {
        TFrame& top = stack.back();
        if (top.Children > 0) {
            --top.Children;
            uint8_t length = 0;
            if (!ReadExact(Stream, &length, 1) || length == 0)
                return;
            name.resize(length);
            if (!ReadExact(Stream, name.data(), length) || HasPathSeparator(name))
                return;
            // CreateSection, EnterSection: the child of the current section by that name.
            int insertAt = 0;
            // An existing child is reused, so a block that names the same section twice fills one
            // section with both contents.
            int index = FindChild(CurrentSectionId(), name, insertAt);
            if (index < 0)
                index = InsertSection(insertAt, name, CurrentSectionId());
            NotifyClientsLazy(snSectionCreated, [&] { return SectionPath(index); });
            SetCurrent(index);
            sections.push_back({index, FSections[static_cast<size_t>(index)]->Id});
            if (!FRootSection.empty())
                FRootSection += '\\';
            FRootSection += name;
            if (!readCounts())
                return;
            continue;
        }
        if (top.Keys > 0) {
            --top.Keys;
            uint8_t length = 0;
            if (!ReadExact(Stream, &length, 1))
                return;
            name.resize(length);
            if (!ReadExact(Stream, name.data(), length))
                return;
            // After any record of the same name, so duplicates keep their block order.
            int32_t sectionId = CurrentSectionId();
            int pos = UpperKey(sectionId, name);
            InsertKey(pos, name, sectionId);
            TrsKeyItem* k = FKeys[static_cast<size_t>(pos)];
            DoKeyAdd(pos);
            // An event handler deleted the new key, so k must not be used any more and the reading
            // ends.
            if (IndexOfKey(k, pos) < 0)
                return;
            uint16_t kind = 0;
            if (!ReadExact(Stream, &kind, 2))
                return;
            k->Kind = static_cast<TrsKeyType>(kind);
            switch (kind) {
            case ktString:
            case ktBinary: {
                int32_t size = 0;
                // The size is compared with what the stream still holds before memory is taken: a
                // damaged length of 2000000000 with ten bytes left ends the reading instead of
                // allocating that much.
                if (!ReadExact(Stream, &size, 4) || size < 0 ||
                    size > Stream.Size() - Stream.Position())
                    return;
                k->Data.resize(static_cast<size_t>(size));
                if (!ReadExact(Stream, k->Data.data(), size)) {
                    k->Data.clear();
                    return;
                }
                break;
            }
            case ktInteger:
            case ktBoolean:
            case ktReserved:
                if (!ReadExact(Stream, k->Value, 4))
                    return;
                break;
            case ktFloat:
            case ktDateTime:
            case ktCurrency:
            case ktInt64:
            case ktPoint:
                if (!ReadExact(Stream, k->Value, 8)) {
                    // A partly read number would look like a real value. The key stays, with its
                    // kind and a value of zero.
                    std::memset(k->Value, 0, 8);
                    return;
                }
                break;
            default:
                break;
            }
            continue;
        }
        // This block is done: LeaveSection, unless it is the outermost one.
        stack.pop_back();
        if (!stack.empty()) {
            sections.pop_back();
            // Only an event handler that changed the tables could have moved it.
            TOpen& parent = sections.back();
            if (parent.Id != 0 && (parent.Index < 0 || parent.Index >= SectionCount() ||
                                   FSections[static_cast<size_t>(parent.Index)]->Id != parent.Id))
                parent.Index = IndexOfSectionId(parent.Id);
            if (parent.Id != 0 && parent.Index < 0)
                return; // the section went away under the reader
            // The current section and its text go up one level together, as in LeaveSection, so
            // the parent's remaining sub-sections and its keys land in the right place.
            SetCurrent(parent.Id == 0 ? -1 : parent.Index);
            if (FCurrent < 0) {
                FRootSection.clear();
            } else {
                size_t sep = LastPathSeparator(FRootSection);
                if (sep != std::string::npos)
                    FRootSection.erase(sep);
            }
        }
    }
}

void TrsStorage::LoadSectionFromStream(const std::string& Path, TStream& Stream) {
    std::string remembered = FRootSection;
    std::string target;
    if (!Path.empty()) {
        int index = FindSection(Path, true);
        // Path may be relative to the current section, while SetRootSection resolves from the
        // root, so it is turned into a full path first.
        target = SectionPath(index);
    }
    try {
        SetRootSection(target);
        // The block replaces the section's content instead of adding to it. A stream already at
        // its end therefore just leaves the section empty.
        ClearCurrentSection();
        if (Stream.Position() < Stream.Size())
            ReadBlock(Stream);
    } catch (...) {
        SetRootSection(remembered);
        throw;
    }
    SetRootSection(remembered);
}

// --- load and save

void TrsStorage::Load() {
    if (OnBeforeLoad)
        OnBeforeLoad(this);
    if (FStorageData) {
        // Clients hear nothing of the single sections and keys while the backend fills the tree;
        // they get one snLoaded at the end.
        TSuspendDelivery suspend(*FClientList);
        FStorageData->SelectStore(this);
        try {
            FStorageData->Load();
        } catch (...) {
            // Leave the tree plain and delivery on before the error goes up.
            if (FEncryptor && FEncryptor->Active()) {
                try {
                    FEncryptor->BindStorage(this);
                    FEncryptor->DecryptStore();
                } catch (...) {
                }
            }
            throw;
        }
        if (FEncryptor && FEncryptor->Active()) {
            // Bound again before each use, because an encryptor shared with another store may have
            // been bound to that one meanwhile.
            FEncryptor->BindStorage(this);
            FEncryptor->DecryptStore();
        }
        // Delivery has to be back on before snLoaded, as the guard would otherwise hold it back
        // until the end of this block.
        suspend.Resume();
        NotifyClients(snLoaded, std::string());
    }
    if (OnAfterLoad)
        OnAfterLoad(this);
}

void TrsStorage::Save() {
    if (OnBeforeSave)
        OnBeforeSave(this);
    if (FStorageData) {
        // Remembered so that the error path decrypts only when this call has encrypted the tree.
        const bool encrypt = FEncryptor && FEncryptor->Active();
        if (encrypt) {
            FEncryptor->BindStorage(this);
            // The values are encrypted in place, in the tree itself, and decrypted again after the
            // backend has written them. Between the two, code that reads the store gets encrypted
            // values.
            FEncryptor->EncryptStore();
        }
        FStorageData->SelectStore(this);
        try {
            FStorageData->Save();
        } catch (...) {
            // The tree in memory must not stay encrypted because the medium failed.
            if (encrypt && FEncryptor) {
                try {
                    FEncryptor->BindStorage(this);
                    FEncryptor->DecryptStore();
                } catch (...) {
                }
            }
            // The first error is the one passed on; a failure while decrypting was swallowed above
            // so that it cannot replace it.
            throw;
        }
        // The pointer is tested anew, because an event during the save may have removed the
        // encryptor.
        if (FEncryptor && FEncryptor->Active()) {
            FEncryptor->BindStorage(this);
            FEncryptor->DecryptStore();
        }
    }
    if (OnAfterSave)
        OnAfterSave(this);
}

void TrsStorage::Reload() {
    // Load does not empty the tree by itself, so the old content is cleared first to keep it from
    // mixing with what the backend brings.
    Clear();
    Load();
}

// ---------------------------------------------------------------------------------------------
// TrsStorageClient

TrsStorageClient::TrsStorageClient(TComponent* AOwner) : TComponent(AOwner) {}

TrsStorageClient::~TrsStorageClient() {
    if (!DestructionPrepared()) {
        SetStorage(nullptr);
        TComponent::BeforeDestruction();
    }
}

void TrsStorageClient::SetStorage(TrsStorage* Value) {
    if (Value == FStorage)
        return;
    // The client leaves the old store's list before it joins the new one, so it is listed in one
    // store at a time.
    if (FStorage) {
        FStorage->ClientList().Unregister(this);
        RemoveFreeNotification(FStorage);
    }
    FStorage = Value;
    if (FStorage) {
        FreeNotification(FStorage);
        FStorage->ClientList().Register(this);
    }
}

void TrsStorageClient::Notify(int Kind, const std::string& Text) {
    (void)Kind;
    (void)Text;
}

void TrsStorageClient::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // The store is going away, so only the pointer is dropped; unregistering would call into an
    // object under destruction.
    if (Operation == opRemove && AComponent && AComponent == FStorage)
        FStorage = nullptr;
}

// ---------------------------------------------------------------------------------------------
// TrsStorageData

TrsStorageData::TrsStorageData(TComponent* AOwner) : TComponent(AOwner) {}

TrsStorageData::~TrsStorageData() {
    if (!DestructionPrepared())
        TrsStorageData::BeforeDestruction();
}

void TrsStorageData::ReleaseStores() {
    Destroying();
    // ReleaseStore takes the store it is given off the list, so the loop ends. Going from the back
    // leaves the other positions unchanged.
    while (!FStores.empty())
        ReleaseStore(FStores.back());
}

void TrsStorageData::BeforeDestruction() {
    // Release the stores while this backend still works: a store on its way out saves now.
    ReleaseStores();
    TComponent::BeforeDestruction();
}

// Selecting an unknown store also adds it to the list and asks to be told of its destruction, so
// no separate step is needed to attach one. Null leaves the list alone and selects nothing.
void TrsStorageData::SelectStore(TrsStorage* Store) {
    if (!Store) {
        FCurrent = -1;
        return;
    }
    auto it = std::find(FStores.begin(), FStores.end(), Store);
    if (it == FStores.end()) {
        FStores.push_back(Store);
        FreeNotification(Store);
        it = FStores.end() - 1;
    }
    FCurrent = static_cast<int>(it - FStores.begin());
}

void TrsStorageData::RemoveStore(TrsStorage* Store) {
    auto it = std::find(FStores.begin(), FStores.end(), Store);
    if (it == FStores.end())
        return;
    int index = static_cast<int>(it - FStores.begin());
    FStores.erase(it);
    // The selection follows its store: with A, B, C and C selected at 2, removing A makes it 1.
    // Removing the selected store leaves none selected.
    if (FCurrent == index)
        FCurrent = -1;
    else if (FCurrent > index)
        --FCurrent;
}

void TrsStorageData::ReleaseStore(TrsStorage* Store) {
    if (!Store || std::find(FStores.begin(), FStores.end(), Store) == FStores.end())
        return;
    if (Store->IsDestroying())
        Store->CloseQuietly();
    if (Store->FStorageData == this) {
        Store->FStorageData = nullptr;
        Store->RemoveFreeNotification(this);
    }
    // This has to come last: the save in CloseQuietly selects the store, which would put it back
    // on a list it had already left.
    RemoveStore(Store);
}

TrsStorage* TrsStorageData::CurrentStore() const {
    if (FCurrent < 0 || FCurrent >= static_cast<int>(FStores.size()))
        return nullptr;
    return FStores[static_cast<size_t>(FCurrent)];
}

void TrsStorageData::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation != opRemove || !AComponent)
        return;
    auto it = std::find(FStores.begin(), FStores.end(), AComponent);
    if (it == FStores.end())
        return;
    // While the backend is itself being destroyed, the store is released in full, which lets a
    // store on its way out save and drop its link. Otherwise it is only taken off the list.
    if (IsDestroying() && CurrentStore())
        ReleaseStore(*it);
    else
        RemoveStore(*it);
}

void TrsStorageData::DoProgress() {
    if (!OnProgress || FTotal <= 0)
        return;
    // Computed in 64 bits, since FDone * 100 passes the 32-bit range from 21474837 on. With a
    // total of 300, steps 1 and 2 give 0 and step 3 gives 1, so the event comes once per new
    // percent. FLastPercent starts at -1, which lets 0 be reported.
    int percent = static_cast<int>(static_cast<int64_t>(FDone) * 100 / FTotal);
    if (percent > FLastPercent) {
        FLastPercent = percent;
        OnProgress(this, percent);
    }
}

// With these empty bodies in place no data moves, but Load and Save still run their events and
// handle the root section.
void TrsStorageData::DoLoad() {}
void TrsStorageData::DoSave() {}

void TrsStorageData::Load() {
    if (OnBeforeLoad)
        OnBeforeLoad(this);
    TrsStorage* store = CurrentStore();
    // Without a selected store the method ends here; OnBeforeLoad has run by then, OnAfterLoad
    // does not.
    if (!store)
        return;
    FTotal = 0;
    FDone = 0;
    FLastPercent = -1;
    try {
        DoLoad();
    } catch (...) {
        // Reading may have stopped deep in the tree, so the store goes back to the root on failure
        // as well as on success. The root section set before loading is not restored, unlike in
        // Save.
        store->SetRootSection(std::string());
        if (OnAfterLoad)
            OnAfterLoad(this);
        throw;
    }
    store->SetRootSection(std::string());
    if (OnAfterLoad)
        OnAfterLoad(this);
}

void TrsStorageData::Save() {
    if (OnBeforeSave)
        OnBeforeSave(this);
    TrsStorage* store = CurrentStore();
    if (!store)
        return;
    std::string remembered = store->RootSection();
    // Writing starts from the root so that the whole tree is within reach of DoSave. The user's
    // root section is put back on both ways out, and clients hear of both changes.
    store->SetRootSection(std::string());
    FTotal = 0;
    FDone = 0;
    FLastPercent = -1;
    try {
        DoSave();
    } catch (...) {
        store->SetRootSection(remembered);
        if (OnAfterSave)
            OnAfterSave(this);
        throw;
    }
    store->SetRootSection(remembered);
    if (OnAfterSave)
        OnAfterSave(this);
}
