#include "settings/qt/rsPropSaver.h"

#include "platform/core/FormatSettings.h"
#include "platform/core/TextCodec.h"
#include "platform/qt/ObjectModel.h"
#include "settings/rsEncryptor.h"

#include <QDateTime>
#include <QWidget>

#include <algorithm>
#include <cstdio>

namespace {

// Records hold text as ANSI bytes while Qt works in UTF-16, so text crosses that border here and
// in ToAnsi.
QString ToQString(const std::string& ansi) {
    return QString::fromStdU16String(TTextCodec::AnsiToUtf16(ansi));
}

std::string ToAnsi(const QString& text) {
    return TTextCodec::Utf16ToAnsi(text.toStdU16String());
}

// Ignores case for the letters a to z only; other bytes must match exactly. The sizes are compared
// first, because std::equal is given no end for b and could otherwise read past it.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
               return up(x) == up(y);
           });
}

// Empty fields are kept: "a,,b" gives three parts, "a," gives "a" and an empty one, and an empty
// text gives one empty part. The result therefore has at least one element, which lets Resolve
// call back() unchecked.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(
            text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

// Makes a copy of the record's raw bytes. A null item and one without data both give an empty
// array, so callers need no check of their own.
QByteArray BytesOf(const TrsKeyItem* item) {
    if (!item || !item->HasData())
        return {};
    return QByteArray(item->Data.data(), qsizetype(item->Data.size()));
}

// Picks the variant type by the exact Qt type, not by the value. An invalid QVariant becomes the
// empty variant, which is distinct from Null.
TVariant FromQVariant(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::UnknownType:
        return TVariant();
    case QMetaType::Nullptr:
        return TVariant::Null();
    case QMetaType::Bool:
        return TVariant(v.toBool());
    case QMetaType::Short:
        return TVariant(int16_t(v.toInt()));
    case QMetaType::UChar:
        return TVariant(uint8_t(v.toUInt()));
    case QMetaType::Int:
        return TVariant(int32_t(v.toInt()));
    case QMetaType::UShort:
        // Widened to 32 bits, as a signed 16-bit value could not hold 40000, for example. The
        // unsigned 32-bit case below goes to 64 bits for the same reason.
        return TVariant(int32_t(v.toUInt()));
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return TVariant(int64_t(v.toLongLong()));
    case QMetaType::Float:
        return TVariant(v.toFloat());
    case QMetaType::Double:
        return TVariant(v.toDouble());
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return TVariant::FromDate(ObjectModel::DateTimeToDays(v.toDateTime()));
    case QMetaType::QString:
        return TVariant(v.toString().toStdU16String());
    case QMetaType::QByteArray:
        return TVariant(v.toByteArray().toStdString());
    default:
        break;
    }
    // Types without a case of their own are kept as text if Qt can convert them, a QUrl for
    // instance; the rest end up as the empty variant.
    if (v.canConvert<QString>())
        return TVariant(v.toString().toStdU16String());
    return TVariant();
}

// Counterpart of FromQVariant for loading. A variant type that has no case here gives an invalid
// QVariant.
QVariant ToQVariant(const TVariant& v) {
    switch (v.VarType()) {
    case varEmpty:
        return {};
    case varNull:
        return QVariant::fromValue(nullptr);
    case varSmallint:
        // fromValue keeps the type short; the plain constructor would take the value as int by
        // integral promotion. The byte case below needs it for the same reason.
        return QVariant::fromValue(short(v.IntegerValue()));
    case varInteger:
        return QVariant(int(v.IntegerValue()));
    case varByte:
        return QVariant::fromValue(uchar(v.IntegerValue()));
    case varSingle:
        return QVariant(float(v.DoubleValue()));
    case varDouble:
        return QVariant(v.DoubleValue());
    case varCurrency:
        return QVariant(v.ToDouble());
    case varDate:
        return QVariant(ObjectModel::DaysToDateTime(v.DoubleValue()));
    case varOleStr:
        return QVariant(QString::fromStdU16String(v.WideStringValue()));
    case varString:
        return QVariant(ToQString(v.StringValue()));
    case varBoolean:
        return QVariant(v.IntegerValue() != 0);
    case varInt64:
        return QVariant(qlonglong(v.IntegerValue()));
    }
    return {};
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

} // namespace

// An empty result means there is no value: SaveEntry then deletes the key instead of storing
// something. Derived classes override this together with SetValue.
TVariant TrsAddInProperties::GetValue(TrsPropSaver*, QObject*, const std::string&) {
    return TVariant();
}

void TrsAddInProperties::SetValue(TrsPropSaver*, QObject*, const std::string&, const TVariant&) {}

TrsPropSaver::TrsPropSaver(TComponent* AOwner) : TrsStorageClient(AOwner), FWrapper(nullptr) {
    FindOwnerWindow();
    UpdateRootPath();
    // A saver put on a window in a designer loads at creation and saves at closing; the
    // designer runs no events, so nothing is hooked.
    if (AOwner && AOwner->IsDesigning()) {
        // The fields are written directly because the setters would hook the events. A data module
        // gets wsOnDestroy, since SetWhenSave accepts no other automatic trigger for it.
        FWhenLoad = wlOnCreate;
        FWhenSave = FOwnerDataModule ? wsOnDestroy : wsOnClose;
    }
}

TrsPropSaver::~TrsPropSaver() {
    // The wrapper lets go of its record first, so it no longer refers to FItem when that payload
    // is cleared.
    FWrapper.SetItem(nullptr);
    FItem.ClearPayload();
}

void TrsPropSaver::BeforeDestruction() {
    // Give the owner its handlers back while it still exists.
    SetWhenLoad(wlManual);
    // The hooked handlers capture this object's pointer, so both triggers must be out of the
    // owner's events before the object is gone.
    SetWhenSave(wsManual);
    TrsStorageClient::BeforeDestruction();
}

void TrsPropSaver::Loaded() {
    TrsStorageClient::Loaded();
    UpdateRootPath();
}

// FCustomProperties is not owned. The FreeNotification request made in SetCustomProperties brings
// its removal here, where the pointer is dropped before it can dangle.
void TrsPropSaver::Notification(TComponent* AComponent, TOperation Operation) {
    TrsStorageClient::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FCustomProperties)
        FCustomProperties = nullptr;
}

// Climbs the owner chain and stops at the nearest form or data module, so one run sets at most one
// of the two fields. If neither is found both stay unset, OwnerObject returns null and paths
// resolve to nothing.
void TrsPropSaver::FindOwnerWindow() {
    for (TComponent* owner = Owner(); owner; owner = owner->Owner()) {
        if (auto* face = dynamic_cast<TFormComponent*>(owner)) {
            FOwnerForm = face->Form();
            return;
        }
        if (auto* module = dynamic_cast<TDataModule*>(owner)) {
            FOwnerDataModule = module;
            return;
        }
    }
}

// The root from which property paths are resolved. It may be null, also for a form whose window
// does not exist; Resolve answers that with an empty target.
QObject* TrsPropSaver::OwnerObject() const {
    if (FOwnerForm)
        return FOwnerForm->Window();
    if (FOwnerDataModule)
        return FOwnerDataModule->Root();
    return nullptr;
}

bool TrsPropSaver::OwnerWindowExists() const {
    if (FOwnerForm)
        return FOwnerForm->Window() != nullptr;
    return FOwnerDataModule != nullptr;
}

void TrsPropSaver::SetRootSection(const std::string& Value) {
    FRootSection = Value;
    UpdateRootPath();
}

void TrsPropSaver::UpdateRootPath() {
    const std::string& r = FRootSection;
    // One character, not a C string: GCC 12 warns of an overlap in the C-string assignment
    // after inlining (-Wrestrict), which cannot happen.
    if (r.empty()) {
        FRootPath.assign(1, '\\');
        return;
    }
    FRootPath.clear();
    if (!IsSeparator(r.front()))
        FRootPath.assign(1, '\\');
    FRootPath += r;
    if (!IsSeparator(r.back()))
        FRootPath += "\\";
}

// Switching the placement option on selects position, size and state; switching it off clears
// them. If the option does not change, a narrower selection made through SetFormPlacementOptions
// survives.
void TrsPropSaver::SetOptions(TrsPropSaverOptions Value) {
    const bool was = FOptions.Contains(poStoreFormPlacement);
    FOptions = Value;
    const bool now = FOptions.Contains(poStoreFormPlacement);
    if (was != now)
        FFormPlacementOptions = now ? TrsPropSaverFormPlacement{pfpPlacement, pfpSize, pfpState}
                                    : TrsPropSaverFormPlacement{};
}

// The other half of the link with SetOptions: an empty selection switches the placement option off
// and a non-empty one switches it on.
void TrsPropSaver::SetFormPlacementOptions(TrsPropSaverFormPlacement Value) {
    FFormPlacementOptions = Value;
    if (Value.Empty())
        FOptions.Exclude(poStoreFormPlacement);
    else
        FOptions.Include(poStoreFormPlacement);
}

void TrsPropSaver::SetCustomProperties(TrsAddInProperties* Value) {
    if (Value == FCustomProperties)
        return;
    // The old object is released from notification before the new one is registered, so only the
    // object in use is watched.
    if (FCustomProperties)
        RemoveFreeNotification(FCustomProperties);
    FCustomProperties = Value;
    if (Value)
        FreeNotification(Value);
}

// Triggers ---------------------------------------------------------------------------------------

void TrsPropSaver::SetWhenLoad(TrsPropSaverLoad Value) {
    if (FOwnerDataModule && Value != wlManual && Value != wlOnCreate)
        return; // a data module has no such event
    if (Value == FWhenLoad)
        return;
    // UnhookLoad finds the event to restore through FWhenLoad, so it has to run while the field
    // still holds the old trigger. HookLoad needs the new one and comes last.
    UnhookLoad();
    FWhenLoad = Value;
    HookLoad();
}

void TrsPropSaver::SetWhenSave(TrsPropSaverSave Value) {
    // A trigger that a data module cannot serve is ignored and the previous one stays in force.
    if (FOwnerDataModule && Value != wsManual && Value != wsOnDestroy)
        return;
    if (Value == FWhenSave)
        return;
    // Same order as in SetWhenLoad: unhook by the old trigger, store the new one, then hook.
    UnhookSave();
    FWhenSave = Value;
    HookSave();
}

namespace {
// Maps a trigger to the form event that serves it. Null means nothing to hook, as with wlManual.
TFormEvent* FormLoadEvent(TForm* form, TrsPropSaverLoad when) {
    switch (when) {
    case wlOnCreate:
        return &form->OnCreate;
    case wlOnShow:
        return &form->OnShow;
    case wlOnActivate:
        return &form->OnActivate;
    default:
        return nullptr;
    }
}
// wsOnClose gives null here, because it uses OnCloseQuery, whose handler takes an extra canClose
// argument; HookSave and UnhookSave treat it separately.
TFormEvent* FormSaveEvent(TForm* form, TrsPropSaverSave when) {
    switch (when) {
    case wsOnDeactivate:
        return &form->OnDeactivate;
    case wsOnDestroy:
        return &form->OnDestroy;
    case wsOnHide:
        return &form->OnHide;
    default:
        return nullptr;
    }
}
} // namespace

void TrsPropSaver::HookLoad() {
    if (FOwnerForm) {
        if (TFormEvent* event = FormLoadEvent(FOwnerForm, FWhenLoad)) {
            // The handler found in the event is kept, both to be called from the new one and to be
            // put back by UnhookLoad.
            FPrevFormLoad = *event;
            *event = [this](TForm* sender) {
                // Loading comes before the earlier handler, which therefore sees the restored
                // values and can still adjust them. Saving is chained the other way round.
                RunHookedLoad();
                if (FPrevFormLoad)
                    FPrevFormLoad(sender);
            };
        }
    } else if (FOwnerDataModule && FWhenLoad == wlOnCreate) {
        FPrevModuleLoad = FOwnerDataModule->OnCreate;
        FOwnerDataModule->OnCreate = [this](TComponent* sender) {
            RunHookedLoad();
            if (FPrevModuleLoad)
                FPrevModuleLoad(sender);
        };
    }
}

void TrsPropSaver::UnhookLoad() {
    if (FOwnerForm) {
        if (TFormEvent* event = FormLoadEvent(FOwnerForm, FWhenLoad))
            *event = std::move(FPrevFormLoad);
    } else if (FOwnerDataModule && FWhenLoad == wlOnCreate) {
        FOwnerDataModule->OnCreate = std::move(FPrevModuleLoad);
    }
    // Moving from a handler does not promise to leave it empty, so the saved ones are cleared
    // explicitly. This also keeps no stale handler when nothing was hooked.
    FPrevFormLoad = nullptr;
    FPrevModuleLoad = nullptr;
}

void TrsPropSaver::HookSave() {
    if (FOwnerForm) {
        if (FWhenSave == wsOnClose) {
            FPrevCloseQuery = FOwnerForm->OnCloseQuery;
            FOwnerForm->OnCloseQuery = [this](TForm* sender, bool& canClose) {
                // The earlier handler is asked first because it may refuse the closing; the save
                // runs only if canClose is still true after it.
                if (FPrevCloseQuery)
                    FPrevCloseQuery(sender, canClose);
                if (canClose)
                    RunHookedSave();
            };
        } else if (TFormEvent* event = FormSaveEvent(FOwnerForm, FWhenSave)) {
            FPrevFormSave = *event;
            *event = [this](TForm* sender) {
                // The earlier handler runs first, so changes it makes to properties are part of
                // what is saved.
                if (FPrevFormSave)
                    FPrevFormSave(sender);
                RunHookedSave();
            };
        }
    } else if (FOwnerDataModule && FWhenSave == wsOnDestroy) {
        FPrevModuleSave = FOwnerDataModule->OnDestroy;
        FOwnerDataModule->OnDestroy = [this](TComponent* sender) {
            if (FPrevModuleSave)
                FPrevModuleSave(sender);
            RunHookedSave();
        };
    }
}

void TrsPropSaver::UnhookSave() {
    if (FOwnerForm) {
        if (FWhenSave == wsOnClose)
            FOwnerForm->OnCloseQuery = std::move(FPrevCloseQuery);
        else if (TFormEvent* event = FormSaveEvent(FOwnerForm, FWhenSave))
            *event = std::move(FPrevFormSave);
    } else if (FOwnerDataModule && FWhenSave == wsOnDestroy) {
        FOwnerDataModule->OnDestroy = std::move(FPrevModuleSave);
    }
    FPrevCloseQuery = nullptr;
    FPrevFormSave = nullptr;
    FPrevModuleSave = nullptr;
}

// An error inside a hooked handler is reported and does not stop the event.
void TrsPropSaver::RunHookedLoad() {
    // FActive governs the automatic triggers only; a direct call of LoadProperties or
    // SaveProperties does not look at it.
    if (!FActive)
        return;
    try {
        LoadProperties();
    } catch (...) {
        HandleCurrentException();
    }
}

void TrsPropSaver::RunHookedSave() {
    // The window test protects the stored data. Without a window no path resolves, and SaveEntry
    // deletes the key of an entry it gets no value for, so a save at that moment would empty the
    // storage.
    if (!FActive || !OwnerWindowExists())
        return;
    try {
        SaveProperties();
    } catch (...) {
        HandleCurrentException();
    }
}

// Property paths ---------------------------------------------------------------------------------

TrsPropSaver::TTarget TrsPropSaver::Resolve(QObject* Root, const std::string& Path,
                                            bool AllowWholeComponent) const {
    // The result takes one of three forms: an object with a property, a collection with a path to
    // apply to each item, or a whole component. If a step fails, the target stays empty. With
    // "Panel1.Font.Size", Panel1 is found as a component, Font as a class property whose object is
    // entered, and Size becomes the property.
    TTarget target;
    if (!Root || Path.empty())
        return target;
    const std::vector<std::string> parts = Split(Path, '.');
    QObject* current = Root;
    // Walks all parts but the last, which is treated after the loop because it names a value and
    // not an object to enter.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const QString part = ToQString(parts[i]);
        const QMetaProperty prop = ObjectModel::FindProperty(current, part);
        // A class property takes precedence over a component of the same name. If it holds no
        // object, the path ends here without a target.
        if (prop.isValid() && ObjectModel::KindOf(prop) == tkClass) {
            current = ObjectModel::GetObjectProp(current, prop);
            if (!current)
                return target;
            continue;
        }
        if (QObject* owned = ObjectModel::FindComponent(current, part)) {
            current = owned;
            continue;
        }
        if (auto* collection = qobject_cast<TCollection*>(current)) {
            // What the collection does not know itself belongs to its items. In
            // "Columns.Font.Size", with Columns a collection, the walk stops at Font and ItemPath
            // becomes "Font.Size", which is later resolved anew against each item.
            target.Collection = collection;
            for (size_t j = i; j < parts.size(); ++j)
                target.ItemPath += (j > i ? "." : "") + parts[j];
            return target;
        }
        return target;
    }
    const QString last = ToQString(parts.back());
    const QMetaProperty prop = ObjectModel::FindProperty(current, last);
    // A property of the object itself is preferred, so a collection's own property wins over one
    // of the same name in its items.
    if (prop.isValid()) {
        target.Instance = current;
        target.Prop = prop;
    } else if (auto* collection = qobject_cast<TCollection*>(current)) {
        target.Collection = collection;
        target.ItemPath = parts.back();
    } else if (AllowWholeComponent && parts.size() == 1) {
        // Only a path of a single part can mean a whole component. Custom entries and collection
        // items pass false, as they need a property.
        target.Component = ObjectModel::FindComponent(current, last);
    }
    return target;
}

// Loading ----------------------------------------------------------------------------------------

void TrsPropSaver::LoadProperties() {
    FLoadingProperties = true;
    // OnAfterLoad and the end of the loading state come in every case, errors included.
    auto finish = [this] {
        // The flag is cleared after the handler, so OnAfterLoad still runs in the loading state,
        // and a handler that throws does not leave the flag set.
        try {
            if (OnAfterLoad)
                OnAfterLoad(this);
        } catch (...) {
            FLoadingProperties = false;
            throw;
        }
        FLoadingProperties = false;
    };
    try {
        if (OnBeforeLoad)
            OnBeforeLoad(this);
        if (TrsStorage* storage = Storage()) {
            // Key names go to the storage without the root section, which is set here for each
            // run; the encryptor below is given the full path instead.
            storage->SetRootSection(FRootSection);
            for (const std::string& line : FProperties) {
                FProperty.Parse(line);
                LoadEntry(*storage);
            }
            if (FOptions.Contains(poStoreFormPlacement) && storage->KeyExists("FormPlacement")) {
                // Decryption has to precede ReadString, so that ApplyPlacement is handed the plain
                // text.
                if (FOptions.Contains(poEncryptFormPlacement) && storage->Encryptor())
                    storage->Encryptor()->DecryptKey(FRootPath + "FormPlacement");
                ApplyPlacement(storage->ReadString("FormPlacement", ""));
            }
        }
    } catch (...) {
        // If OnAfterLoad throws here as well, its exception replaces the one being handled.
        finish();
        throw;
    }
    finish();
}

void TrsPropSaver::LoadEntry(TrsStorage& Storage) {
    if (!FProperty.Enabled() || FProperty.Mode() == pmSaveOnly)
        return;
    // The value comes from the stored record, else from the default in the entry line, else there
    // is none. A found record is not copied: the wrapper points straight at the storage's own
    // item.
    const int index = Storage.FindKey(FProperty.KeyName(), false);
    if (index >= 0) {
        FWrapper.SetItem(&Storage.KeyItems(index));
    } else if (FProperty.HasDefault()) {
        // The default is placed in the private record as text and the wrapper converts it to
        // whatever the property kind asks for.
        FWrapper.SetItem(&FItem);
        FWrapper.SetAsString(FProperty.DefaultValue());
    } else {
        return; // the control keeps its value
    }

    switch (FProperty.Kind()) {
    case pkProperty: {
        const TTarget target = Resolve(OwnerObject(), FProperty.PropertyPath(), true);
        if (!target.Valid())
            return;
        // The handler decides through allow whether the assignment takes place. What is assigned
        // afterwards is read from FWrapper, not from the local value. The name passed is the
        // property's, or the item path for a collection.
        if (OnSetProperty) {
            TVariant value = FWrapper.AsVariant();
            bool allow = true;
            const std::string name =
                target.Instance ? std::string(target.Prop.name()) : target.ItemPath;
            OnSetProperty(this,
                          target.Instance     ? target.Instance
                          : target.Collection ? static_cast<QObject*>(target.Collection)
                                              : target.Component,
                          name, value, allow);
            if (!allow)
                return;
        }
        if (target.Collection) {
            LoadCollection(target.Collection, target.ItemPath, FWrapper);
        } else if (target.Component) {
            ObjectModel::ReadComponent(target.Component, BytesOf(FWrapper.Item()));
        } else {
            AssignToProperty(target.Instance, target.Prop, FWrapper);
        }
        break;
    }
    case pkCustom: {
        const TTarget target = Resolve(OwnerObject(), FProperty.PropertyPath(), false);
        // A custom entry needs both the add-in object and a real property; a path that leads to a
        // collection is passed over.
        if (FCustomProperties && target.Instance)
            FCustomProperties->SetValue(this, target.Instance, target.Prop.name(),
                                        FWrapper.AsVariant());
        break;
    }
    case pkUser:
        if (OnSetUserProperty) {
            // A user entry touches no property of the owner: the handler receives the key name and
            // the value and does the rest.
            TVariant value = FWrapper.AsVariant();
            OnSetUserProperty(this, FProperty.KeyName(), value);
        }
        break;
    case pkNone:
        break;
    }
}

void TrsPropSaver::AssignToProperty(QObject* Instance, const QMetaProperty& Prop,
                                    TrsKeyWrapper& Value) {
    using namespace ObjectModel;
    // The property's kind decides, not the kind of the stored record; the wrapper converts between
    // them.
    switch (KindOf(Prop)) {
    case tkInteger:
    case tkChar:
    case tkWChar:
        SetOrdProp(Instance, Prop, Value.AsInteger());
        break;
    case tkEnumeration:
        // A text that names no value leaves the property as it is.
        SetEnumProp(Instance, Prop, ToQString(Value.AsString()));
        break;
    case tkFloat:
        SetFloatProp(Instance, Prop, Value.AsFloat());
        break;
    case tkString: {
        // The bytes are passed on as stored, while the wide string case below decodes them from
        // ANSI first.
        const std::string bytes = Value.AsString();
        SetStrProp(Instance, Prop, QByteArray(bytes.data(), qsizetype(bytes.size())));
        break;
    }
    case tkWString:
        SetWideStrProp(Instance, Prop, ToQString(Value.AsString()));
        break;
    case tkSet:
        // ReadFromProperty stores sets as text, but an integer record is accepted as a bit mask.
        // Going through uint32_t prevents sign extension: with only bit 31 set, -2147483648
        // becomes 2147483648 and not a mask with all upper bits set.
        if (Value.Item() && Value.Item()->Kind == ktInteger)
            SetOrdProp(Instance, Prop, qint64(uint32_t(Value.AsInteger())));
        else
            SetSetProp(Instance, Prop, ToQString(Value.AsString()));
        break;
    case tkVariant:
        SetVariantProp(Instance, Prop, ToQVariant(Value.AsVariant()));
        break;
    case tkInt64:
        SetInt64Prop(Instance, Prop, Value.AsInt64());
        break;
    case tkStringList:
        SetStringListText(Instance, Prop, ToQString(Value.AsString()));
        break;
    case tkClass: {
        // A persistent sub-object is filled in place from binary data, and empty data leaves it
        // alone. In the other cases, a null property included, the record is the name of a
        // component to refer to.
        QObject* held = GetObjectProp(Instance, Prop);
        if (held && IsPersistentSubObject(Instance, held)) {
            const QByteArray bytes = BytesOf(Value.Item());
            if (!bytes.isEmpty())
                ReadProperties(held, bytes);
        } else if (QObject* component = FindReferencedComponent(Value.AsString())) {
            // Reached only if the name was found, so an unknown name keeps the present reference
            // instead of clearing it.
            SetObjectProp(Instance, Prop, component);
        }
        break;
    }
    case tkUnknown:
        break;
    }
}

// Reads what ReferenceName writes. "Edit1" is looked up under this saver's owner; "Form2.Edit1" is
// split at the first dot and looked up under Form2, which is sought among the forms first and then
// among the data modules.
QObject* TrsPropSaver::FindReferencedComponent(const std::string& Text) const {
    if (Text.empty())
        return nullptr;
    const size_t dot = Text.find('.');
    if (dot == std::string::npos)
        return ObjectModel::FindComponent(OwnerObject(), ToQString(Text));
    const std::string ownerName = Text.substr(0, dot);
    const QString name = ToQString(Text.substr(dot + 1));
    QObject* owner = nullptr;
    if (TForm* form = TForm::FindForm(ToQString(ownerName)))
        owner = form->Window();
    else if (TDataModule* module = TDataModule::FindDataModule(ownerName))
        owner = module->Root();
    return owner ? ObjectModel::FindComponent(owner, name) : nullptr;
}

void TrsPropSaver::LoadCollection(TCollection* Collection, const std::string& ItemPath,
                                  TrsKeyWrapper& Value) {
    std::string text = Value.AsString();
    // Removes the pair of quotes that SaveCollection puts around the list. The size test keeps a
    // lone quote from being taken as both the opening and the closing one.
    if (text.size() > 1 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    // An empty text is an empty collection, not one empty field.
    const std::vector<std::string> fields =
        text.empty() ? std::vector<std::string>() : Split(text, ',');
    // With this option items are neither added nor deleted. Three fields for two items drop the
    // third field; three fields for five items leave the last two untouched. Without it the
    // collection ends up with exactly three.
    const bool keepCount = FOptions.Contains(poNotRestoreCollectionItemsCount);
    // Fields get a record of their own, because Value may point at the storage's record, which
    // must not be overwritten while loading.
    TrsKeyItem fieldItem;
    TrsKeyWrapper field(nullptr);
    field.SetItem(&fieldItem);
    Collection->BeginUpdate();
    try {
        for (size_t i = 0; i < fields.size(); ++i) {
            QObject* item = nullptr;
            if (int(i) < Collection->Count())
                item = Collection->Item(int(i));
            else if (keepCount)
                break;
            else
                item = Collection->Add();
            const TTarget target = Resolve(item, ItemPath, false);
            // An item without such a property is skipped, but its field still counts for the final
            // number of items.
            if (!target.Instance)
                continue;
            field.SetAsString(fields[i]);
            AssignToProperty(target.Instance, target.Prop, field);
        }
        // Surplus items are deleted from the end, so no remaining index shifts. An empty list
        // removes them all.
        if (!keepCount)
            while (Collection->Count() > int(fields.size()))
                Collection->Delete(Collection->Count() - 1);
    } catch (...) {
        // BeginUpdate must be matched on the error path too, otherwise the collection would stay
        // in its updating state.
        Collection->EndUpdate();
        fieldItem.ClearPayload();
        throw;
    }
    Collection->EndUpdate();
    fieldItem.ClearPayload();
}

// Saving -----------------------------------------------------------------------------------------

void TrsPropSaver::SaveProperties() {
    FSavingProperties = true;
    auto finish = [this] {
        // Arranged as in LoadProperties: OnAfterSave runs while the flag is still set, and the
        // flag is cleared even if the handler throws.
        try {
            if (OnAfterSave)
                OnAfterSave(this);
        } catch (...) {
            FSavingProperties = false;
            throw;
        }
        FSavingProperties = false;
    };
    try {
        if (OnBeforeSave)
            OnBeforeSave(this);
        if (TrsStorage* storage = Storage()) {
            storage->SetRootSection(FRootSection);
            for (const std::string& line : FProperties) {
                FProperty.Parse(line);
                SaveEntry(*storage);
            }
            if (FOptions.Contains(poStoreFormPlacement)) {
                // Written even if there is no window and the text is empty; ApplyPlacement ignores
                // such a text later.
                storage->WriteString("FormPlacement", PlacementText());
                // This only enters the key in the encryptor's list; nothing is encrypted at this
                // point.
                if (FOptions.Contains(poEncryptFormPlacement))
                    AddEncryptKey(*storage, "FormPlacement");
            }
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TrsPropSaver::SaveEntry(TrsStorage& Storage) {
    // A load-only entry leaves its stored key untouched. A disabled one does not stop here: it
    // gets no value and its key is deleted at the end.
    if (FProperty.Mode() == pmLoadOnly)
        return;
    // Every entry starts from an empty private record, so that no entry ever stores or shows a
    // value that another entry left there.
    FWrapper.SetItem(&FItem);
    FItem.ClearPayload();
    FItem.Kind = ktEmpty;
    // Decides the fate of the key: true writes the record, false deletes the key. An unresolved
    // path, a user entry without a handler and an empty custom value therefore all remove what was
    // stored before.
    bool obtained = false;
    if (FProperty.Enabled()) {
        switch (FProperty.Kind()) {
        case pkProperty: {
            const TTarget target = Resolve(OwnerObject(), FProperty.PropertyPath(), true);
            if (!target.Valid())
                break;
            if (OnGetProperty) {
                // The record is still empty here, so the handler is not shown the property's
                // current value.
                TVariant value = FWrapper.AsVariant();
                bool allow = true;
                const std::string name =
                    target.Instance ? std::string(target.Prop.name()) : target.ItemPath;
                OnGetProperty(this,
                              target.Instance     ? target.Instance
                              : target.Collection ? static_cast<QObject*>(target.Collection)
                                                  : target.Component,
                              name, value, allow);
                // The handler's value is stored in the record before allow is tested. If allow is
                // false that value is what gets saved and the property is not read; if it is true
                // the property's own value replaces it below.
                FWrapper.SetAsVariant(value);
                if (!allow) {
                    obtained = true;
                    break;
                }
            }
            if (target.Collection) {
                obtained = SaveCollection(target.Collection, target.ItemPath, FWrapper);
            } else if (target.Component) {
                const QByteArray bytes = ObjectModel::WriteComponent(target.Component);
                FWrapper.SetBinary(bytes.constData(), size_t(bytes.size()));
                obtained = true;
            } else {
                obtained = ReadFromProperty(target.Instance, target.Prop, FWrapper);
            }
            break;
        }
        case pkCustom: {
            const TTarget target = Resolve(OwnerObject(), FProperty.PropertyPath(), false);
            if (FCustomProperties && target.Instance) {
                const TVariant value =
                    FCustomProperties->GetValue(this, target.Instance, target.Prop.name());
                if (!value.IsEmpty()) {
                    FWrapper.SetAsVariant(value);
                    obtained = true;
                }
            }
            break;
        }
        case pkUser:
            if (OnGetUserProperty) {
                TVariant value;
                OnGetUserProperty(this, FProperty.KeyName(), value);
                FWrapper.SetAsVariant(value);
                // Counts as obtained even if the handler left the value empty, so the key is kept.
                obtained = true;
            }
            break;
        case pkNone:
            break;
        }
    }
    // Without a default there is nothing to compare with.
    if (obtained && !FOptions.Contains(poStoreDefValues) && FProperty.HasDefault() &&
        SameText(FWrapper.AsString(), FProperty.DefaultValue()))
        obtained = false;

    // A value equal to its default arrives here as not obtained and its key is deleted. LoadEntry
    // then takes the default from the entry line, so the property receives the same value without
    // a stored key.
    if (obtained) {
        const int index = Storage.FindKey(FProperty.KeyName(), true);
        if (index >= 0) {
            // The private record is copied into the storage's item; up to this step the storage's
            // old value is unchanged.
            FWrapper.AssignValueTo(Storage.KeyItems(index));
            if (FProperty.Encrypted())
                AddEncryptKey(Storage, FProperty.KeyName());
        }
    } else {
        Storage.DeleteKey(FProperty.KeyName());
    }
}

bool TrsPropSaver::ReadFromProperty(QObject* Instance, const QMetaProperty& Prop,
                                    TrsKeyWrapper& Into) {
    using namespace ObjectModel;
    // Returns false only if there is no value to store: a null object, a reference without a
    // usable name or an unknown kind. SaveEntry answers that by deleting the key.
    switch (KindOf(Prop)) {
    case tkInteger:
    case tkChar:
    case tkWChar:
        Into.SetAsInteger(int32_t(GetOrdProp(Instance, Prop)));
        return true;
    case tkEnumeration:
        // Enumerations and sets are stored by name, so the stored text does not depend on their
        // numeric values.
        Into.SetAsString(ToAnsi(GetEnumProp(Instance, Prop)));
        return true;
    case tkFloat:
        Into.SetAsFloat(GetFloatProp(Instance, Prop));
        return true;
    case tkString:
        // Taken over byte for byte, in contrast to wide strings, which are encoded as ANSI.
        Into.SetAsString(GetStrProp(Instance, Prop).toStdString());
        return true;
    case tkWString:
        Into.SetAsString(ToAnsi(GetWideStrProp(Instance, Prop)));
        return true;
    case tkSet:
        Into.SetAsString(ToAnsi(GetSetProp(Instance, Prop)));
        return true;
    case tkVariant:
        Into.SetAsVariant(FromQVariant(GetVariantProp(Instance, Prop)));
        return true;
    case tkInt64:
        Into.SetAsInt64(GetInt64Prop(Instance, Prop));
        return true;
    case tkStringList:
        Into.SetAsString(ToAnsi(GetStringListText(Instance, Prop)));
        return true;
    case tkClass: {
        QObject* held = GetObjectProp(Instance, Prop);
        if (!held)
            return false; // no object: no value
        // The same test as in AssignToProperty selects the form, since the loader has to know
        // whether the record is binary content or a name.
        if (IsPersistentSubObject(Instance, held)) {
            const QByteArray bytes = WriteProperties(held);
            Into.SetBinary(bytes.constData(), size_t(bytes.size()));
            return true;
        }
        const std::string name = ReferenceName(held);
        // Without a name the component could not be found again, so nothing is stored.
        if (name.empty())
            return false;
        Into.SetAsString(name);
        return true;
    }
    case tkUnknown:
        break;
    }
    return false;
}

// A component of this saver's owner, or one with no owner, gets its bare name, such as "Edit1";
// one from elsewhere gets the owner's name in front, such as "Form2.Edit1".
std::string TrsPropSaver::ReferenceName(QObject* Component) const {
    if (Component->objectName().isEmpty())
        return {};
    std::string name = ToAnsi(Component->objectName());
    QObject* owner = ObjectModel::ComponentOwner(Component);
    if (!owner || owner == OwnerObject())
        return name;
    return ToAnsi(owner->objectName()) + "." + name;
}

bool TrsPropSaver::SaveCollection(TCollection* Collection, const std::string& ItemPath,
                                  TrsKeyWrapper& Into) {
    std::string text;
    TrsKeyItem fieldItem;
    TrsKeyWrapper field(nullptr);
    field.SetItem(&fieldItem);
    try {
        for (int i = 0; i < Collection->Count(); ++i) {
            const TTarget target = Resolve(Collection->Item(i), ItemPath, false);
            // Emptied for each item, so that one whose property is missing or unreadable adds an
            // empty field and not the previous item's value. The fields stay aligned with the
            // items.
            fieldItem.ClearPayload();
            fieldItem.Kind = ktEmpty;
            if (target.Instance)
                ReadFromProperty(target.Instance, target.Prop, field);
            text += field.AsString();
            text += ',';
        }
    } catch (...) {
        fieldItem.ClearPayload();
        throw;
    }
    fieldItem.ClearPayload();
    if (!text.empty()) {
        // The trailing comma is turned into the closing quote: 10,20,30, becomes "10,20,30". A
        // collection without items gives an empty text, which LoadCollection reads as no fields.
        text.back() = '"';
        text.insert(text.begin(), '"');
    }
    Into.SetAsString(text);
    return true;
}

void TrsPropSaver::AddEncryptKey(TrsStorage& Storage, const std::string& KeyName) {
    TrsEncryptor* encryptor = Storage.Encryptor();
    if (!encryptor)
        return;
    // The list may hold the key with or without the leading separator, as "\App\Width" or
    // "App\Width". Both are checked, so repeated saves do not add the key again; the comparison is
    // case-sensitive.
    const std::string path = FRootPath + KeyName;
    const std::string bare = path.substr(1);
    // A reference to the encryptor's own list, so the push_back below takes effect there.
    std::vector<std::string>& keys = encryptor->EncryptKeys();
    if (std::find(keys.begin(), keys.end(), path) != keys.end() ||
        std::find(keys.begin(), keys.end(), bare) != keys.end())
        return;
    keys.push_back(path);
}

// Window placement -------------------------------------------------------------------------------

std::string TrsPropSaver::PlacementText() const {
    if (!FOwnerForm || !FOwnerForm->Window())
        return {};
    TWindowPlacement p = ObjectModel::GetWindowPlacement(FOwnerForm->Window());
    // When the whole application is minimized, the main window's own show command is overridden
    // with 2, which ApplyPlacement reads back as minimized.
    if (FOwnerForm->IsMainForm() && TForm::IsApplicationMinimized())
        p.ShowCmd = 2;
    if (FOwnerForm->IsMdiChild() && FOwnerForm->WindowState() == wsMinimized)
        p.Flags |= 1;
    // Ten 32-bit integers of at most 11 characters, nine commas and the final zero need 120 bytes,
    // so the text is not cut off.
    char text[160];
    // The order of the fields is the storage format: ApplyPlacement picks them by index, so both
    // must be changed together.
    std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", p.Flags, p.ShowCmd, p.MinX,
                  p.MinY, p.MaxX, p.MaxY, p.Left, p.Top, p.Right, p.Bottom);
    return text;
}

void TrsPropSaver::ApplyPlacement(const std::string& Text) {
    if (!FOwnerForm || !FOwnerForm->Window())
        return;
    const std::vector<std::string> parts = Split(Text, ',');
    // Only a text of exactly ten fields is used. An empty one splits into a single field and
    // leaves the window as it is.
    if (parts.size() != 10)
        return;
    // All fields are converted before anything on the window is changed.
    int f[10];
    for (int i = 0; i < 10; ++i)
        f[i] = StrToInt(parts[size_t(i)]);

    QWidget* window = FOwnerForm->Window();
    TWindowPlacement p = ObjectModel::GetWindowPlacement(window);
    // The stored show command is not copied into p: a hidden window gets 0, so that placing it
    // does not show it, and a visible one keeps its present command. The stored f[1] serves only
    // for the state at the end.
    if (!window->isVisible())
        p.ShowCmd = 0;
    p.Flags = f[0];
    p.MinX = f[2];
    p.MinY = f[3];
    p.MaxX = f[4];
    p.MaxY = f[5];
    // Computed in 64 bits, because the difference of two stored integers can exceed an int:
    // 2147483647 minus -1 is 2147483648.
    qint64 left, top, right, bottom;
    if (FFormPlacementOptions.Contains(pfpPlacement)) {
        left = f[6];
        top = f[7];
    } else {
        left = FOwnerForm->Left();
        top = FOwnerForm->Top();
    }
    if (FFormPlacementOptions.Contains(pfpSize)) {
        // The stored width is applied to whichever left edge was chosen. With 100 and 500 stored
        // and the window at 30, right becomes 30 + 400 = 430; if the position is restored too, it
        // is 500 again.
        right = left + (qint64(f[8]) - f[6]);
        bottom = top + (qint64(f[9]) - f[7]);
    } else {
        right = left + FOwnerForm->Width();
        bottom = top + FOwnerForm->Height();
    }
    // A rectangle beyond the integers of a placement is no placement.
    auto fits = [](qint64 v) { return v >= INT32_MIN && v <= INT32_MAX; };
    // So far only the local copy p has changed, so returning here keeps the window's present
    // rectangle and state.
    if (!fits(right) || !fits(bottom))
        return;
    p.Left = int(left);
    p.Top = int(top);
    p.Right = int(right);
    p.Bottom = int(bottom);
    // A stored rectangle wins over centring; changing Position moves nothing here.
    if (p.Left < p.Right &&
        (FOwnerForm->Position() == poScreenCenter || FOwnerForm->Position() == poDesktopCenter))
        FOwnerForm->SetPosition(poDesigned);
    ObjectModel::SetWindowPlacement(window, p);
    // The state is set after the rectangle and only if selected. Commands 2, 6 and 7 minimize, 3
    // maximizes, and any other value, 0 included, gives a normal window.
    if (FFormPlacementOptions.Contains(pfpState)) {
        switch (f[1]) {
        case 2:
        case 6:
        case 7:
            FOwnerForm->SetWindowState(wsMinimized);
            break;
        case 3:
            FOwnerForm->SetWindowState(wsMaximized);
            break;
        default:
            FOwnerForm->SetWindowState(wsNormal);
            break;
        }
    }
    FOwnerForm->Refresh();
}
