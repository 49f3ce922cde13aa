#pragma once

#include <string>
#include <string_view>

// Where the value of a property-saver entry comes from and goes to.
enum TrsPropertyKind {
    pkProperty, // a published property of a control (flag letter P, the default)
    pkCustom,   // the saver's CustomProperties (C)
    pkUser,     // the saver's OnGetUserProperty / OnSetUserProperty (U)
    pkNone,     // nothing is loaded; saving removes the key (V)
};

// When an entry is loaded and saved.
enum TrsPropertyMode {
    pmLoadSave, // D, the default
    pmLoadOnly, // R: saving leaves the key alone
    pmSaveOnly, // W
};

// One entry of a property saver's list, parsed. The forms of an entry:
//   path
//   path,FLAG
//   path,default,[FLAG]
//   path,"default","key name",[FLAG]
// where FLAG is a word of three or four letters standing after the last comma (enabled E, kind
// P/C/U/V, mode D/R/W, and C to have the key encrypted). Without a flag word the entry is enabled,
// of kind P and mode D. A default of three or four characters needs its trailing comma, or it is
// read as a flag word.
class TrsProperty {
public:
    TrsProperty() = default;
    explicit TrsProperty(std::string_view entry) { Parse(entry); }

    void Parse(std::string_view entry);

    const std::string& PropertyPath() const { return FPropertyPath; }
    // The key in the saver's root section: the given key name, else the property path.
    const std::string& KeyName() const { return FKeyName; }
    bool HasDefault() const { return FHasDefault; }
    const std::string& DefaultValue() const { return FDefault; }
    bool Enabled() const { return FEnabled; }
    TrsPropertyKind Kind() const { return FKind; }
    TrsPropertyMode Mode() const { return FMode; }
    bool Encrypted() const { return FEncrypted; }

private:
    std::string FPropertyPath;
    std::string FKeyName;
    std::string FDefault;
    std::string FFlags;
    bool FHasDefault = false;
    bool FEnabled = true;
    TrsPropertyKind FKind = pkProperty;
    TrsPropertyMode FMode = pmLoadSave;
    bool FEncrypted = false;
};
