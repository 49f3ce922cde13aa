#pragma once

#include "platform/core/Component.h"
#include "platform/core/Set.h"
#include "platform/core/Variant.h"
#include "platform/qt/Form.h"
#include "settings/rsProperty.h"
#include "settings/rsStorage.h"

#include <QMetaProperty>

#include <functional>
#include <string>
#include <vector>

class QObject;
class TCollection;
class TrsPropSaver;

enum TrsPropSaverOption {
    poStoreFormPlacement,            // the owner window's placement under "FormPlacement"
    poStoreDefValues,                // store a value even when it equals the entry's default
    poEncryptFormPlacement,          // have the placement key encrypted
    poNotRestoreCollectionItemsCount // loading a collection neither adds nor removes items
};
using TrsPropSaverOptions = TSet<TrsPropSaverOption>;

enum TrsPropSaverFormPlacementOption { pfpPlacement, pfpSize, pfpState };
using TrsPropSaverFormPlacement = TSet<TrsPropSaverFormPlacementOption>;

enum TrsPropSaverLoad { wlManual, wlOnActivate, wlOnCreate, wlOnShow };
enum TrsPropSaverSave { wsManual, wsOnClose, wsOnDeactivate, wsOnDestroy, wsOnHide };

// Sender, the object holding the property, the property name, the value, and whether the saver
// goes on with the property itself.
using TrsPropertyEvent =
    std::function<void(TComponent* Sender, QObject* Instance, const std::string& PropName,
                       TVariant& Value, bool& Allow)>;
using TrsUserPropertyEvent =
    std::function<void(TComponent* Sender, const std::string& PropName, TVariant& Value)>;

// Supplies the values of entries of kind C; an application overrides both operations.
class TrsAddInProperties : public TComponent {
public:
    explicit TrsAddInProperties(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
    std::string ClassName() const override { return "TrsAddInProperties"; }
    // An empty variant means no value.
    virtual TVariant GetValue(TrsPropSaver* Saver, QObject* Instance, const std::string& PropName);
    virtual void SetValue(TrsPropSaver* Saver, QObject* Instance, const std::string& PropName,
                          const TVariant& Value);
};

// Keeps chosen properties of a window's controls in a settings store. Each line of Properties is
// an entry (see TrsProperty) whose value goes to the key of its key name in RootSection. The
// owner window is the nearest owner that is a form (TForm::Component) or a data module.
//
// Loading and saving run when called, or on the owner's events chosen by WhenLoad and WhenSave,
// chained onto the handlers the owner already has.
class TrsPropSaver : public TrsStorageClient {
public:
    explicit TrsPropSaver(TComponent* AOwner = nullptr);
    ~TrsPropSaver() override;
    std::string ClassName() const override { return "TrsPropSaver"; }

    bool Active() const { return FActive; }
    void SetActive(bool Value) { FActive = Value; }
    const std::string& RootSection() const { return FRootSection; }
    void SetRootSection(const std::string& Value);
    const std::vector<std::string>& Properties() const { return FProperties; }
    void SetProperties(const std::vector<std::string>& Value) { FProperties = Value; }
    TrsPropSaverOptions Options() const { return FOptions; }
    void SetOptions(TrsPropSaverOptions Value);
    TrsPropSaverFormPlacement FormPlacementOptions() const { return FFormPlacementOptions; }
    void SetFormPlacementOptions(TrsPropSaverFormPlacement Value);
    TrsPropSaverLoad WhenLoad() const { return FWhenLoad; }
    void SetWhenLoad(TrsPropSaverLoad Value);
    TrsPropSaverSave WhenSave() const { return FWhenSave; }
    void SetWhenSave(TrsPropSaverSave Value);
    TrsAddInProperties* CustomProperties() const { return FCustomProperties; }
    void SetCustomProperties(TrsAddInProperties* Value);

    TNotifyEvent OnBeforeLoad, OnAfterLoad, OnBeforeSave, OnAfterSave;
    TrsPropertyEvent OnGetProperty, OnSetProperty;
    TrsUserPropertyEvent OnGetUserProperty, OnSetUserProperty;

    void LoadProperties();
    void SaveProperties();

    bool IsLoadingProperties() const { return FLoadingProperties; }
    bool IsSavingProperties() const { return FSavingProperties; }
    // A backslash, RootSection and a backslash, without doubled separators.
    const std::string& RootPath() const { return FRootPath; }
    // The owner window: a form, or a data module, or neither.
    TForm* OwnerForm() const { return FOwnerForm; }
    TDataModule* OwnerDataModule() const { return FOwnerDataModule; }
    // What property paths are read against: the form's window or the data module's root.
    QObject* OwnerObject() const;

    // The window placement text of the owner form ("" when the owner is no form), and applying
    // one; a text of other than ten fields is ignored, a field that is no integer raises.
    std::string PlacementText() const;
    void ApplyPlacement(const std::string& Text);

protected:
    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void BeforeDestruction() override;

private:
    // What a property path of an entry stands for.
    struct TTarget {
        QObject* Instance = nullptr; // holder of the property
        QMetaProperty Prop;          // the property, when it is one
        TCollection* Collection = nullptr;
        std::string ItemPath;         // the path on each item of Collection
        QObject* Component = nullptr; // a whole component
        bool Valid() const { return Instance || Collection || Component; }
    };

    TTarget Resolve(QObject* Root, const std::string& Path, bool AllowWholeComponent) const;
    void LoadEntry(TrsStorage& Storage);
    void SaveEntry(TrsStorage& Storage);
    void AssignToProperty(QObject* Instance, const QMetaProperty& Prop, TrsKeyWrapper& Value);
    bool ReadFromProperty(QObject* Instance, const QMetaProperty& Prop, TrsKeyWrapper& Into);
    void LoadCollection(TCollection* Collection, const std::string& ItemPath, TrsKeyWrapper& Value);
    bool SaveCollection(TCollection* Collection, const std::string& ItemPath, TrsKeyWrapper& Into);
    QObject* FindReferencedComponent(const std::string& Text) const;
    std::string ReferenceName(QObject* Component) const;
    void AddEncryptKey(TrsStorage& Storage, const std::string& KeyName);
    void UpdateRootPath();
    void FindOwnerWindow();
    void HookLoad();
    void UnhookLoad();
    void HookSave();
    void UnhookSave();
    void RunHookedLoad();
    void RunHookedSave();
    bool OwnerWindowExists() const;

    bool FActive = true;
    std::string FRootSection;
    std::string FRootPath = "\\";
    std::vector<std::string> FProperties;
    TrsPropSaverOptions FOptions{poStoreFormPlacement, poStoreDefValues};
    TrsPropSaverFormPlacement FFormPlacementOptions{pfpPlacement, pfpSize, pfpState};
    TrsPropSaverLoad FWhenLoad = wlManual;
    TrsPropSaverSave FWhenSave = wsManual;
    TrsAddInProperties* FCustomProperties = nullptr;

    TrsProperty FProperty;  // the entry being handled
    TrsKeyItem FItem;       // private record: values on their way
    TrsKeyWrapper FWrapper; // accessor of the saver, without a store
    TForm* FOwnerForm = nullptr;
    TDataModule* FOwnerDataModule = nullptr;
    bool FLoadingProperties = false;
    bool FSavingProperties = false;

    // Handlers found on the owner's events when the hooks went in.
    TFormEvent FPrevFormLoad;
    TFormEvent FPrevFormSave;
    TCloseQueryEvent FPrevCloseQuery;
    TNotifyEvent FPrevModuleLoad;
    TNotifyEvent FPrevModuleSave;
};
