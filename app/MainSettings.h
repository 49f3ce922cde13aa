#pragma once

#include "settings/StoredSetting.h"

#include <QString>

#include <memory>

class TComponent;
class TPasswordVault;
class TrsAesEncryptor;
class TrsIniData;
class TrsStorage;

// The program's settings store `rsStorage1`: config.ini (beside the executable, or in the user's
// configuration folder for a system-wide install) through `rsIniData1`, encrypted by
// `rsAesEncryptor1`, the password kept in the desktop's credential store. Made with the main
// window, it reads the file at once; destroying it writes the file.
class TMainSettings {
public:
    TMainSettings();
    ~TMainSettings();
    TMainSettings(const TMainSettings&) = delete;
    TMainSettings& operator=(const TMainSettings&) = delete;

    TrsStorage& Storage() const { return *rsStorage1; }
    // The password's way to the credential store (owned by the store).
    TPasswordVault* PasswordVault() const { return FPasswordVault; }

    // Values by setting path, as UTF-16 text.
    QString ReadString(const QString& path, const QString& defaultValue) const;
    bool ReadBoolean(const QString& path, bool defaultValue) const;
    // A stored setting by its row; an absent key gives the row's default.
    QString Read(const TTextSetting& setting) const;
    bool Read(const TBoolSetting& setting) const;

private:
    std::unique_ptr<TComponent> FComponents;
    TrsStorage* rsStorage1 = nullptr;
    TrsIniData* rsIniData1 = nullptr;
    TrsAesEncryptor* rsAesEncryptor1 = nullptr;
    TPasswordVault* FPasswordVault = nullptr;
};
