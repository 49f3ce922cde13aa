/*
 * Builds the settings store from its parts, loads it, and translates between the program's UTF-16
 * text and the ANSI strings the store works with. The constructor links the file and the encryptor
 * to the store and attaches the vault, all inside one loading phase whose end opens the store.
 * After that the read methods only query it.
 */
#include "app/MainSettings.h"

#include "account/PasswordVault.h"
#include "platform/core/Component.h"
#include "platform/core/TextCodec.h"
#include "platform/desktop/ShellUtils.h"
#include "settings/rsAesEncryptor.h"
#include "settings/rsIniData.h"
#include "settings/rsStorage.h"

#include <QFile>

TMainSettings::TMainSettings() {
    // The parts made below are given this component as owner; the raw pointers to them are never
    // deleted here.
    FComponents = std::make_unique<TComponent>();
    FComponents->SetName("frmvstclientmain");
    FComponents->BeginLoading();
    rsStorage1 = new TrsStorage(FComponents.get());
    rsStorage1->SetName("rsStorage1");
    rsIniData1 = new TrsIniData(FComponents.get());
    rsIniData1->SetName("rsIniData1");
    rsIniData1->SetOptions(TrsStreamDataOptions());
    rsIniData1->SetFileName("config.ini");
    if (!IsAppDirOwn()) {
        // A system-wide install: the file goes to the user's configuration folder instead.
        rsIniData1->SetFileDir(fdCustom);
        // The path is encoded as the file system's bytes, not with the ANSI codec used for setting
        // texts.
        rsIniData1->SetFileName(QFile::encodeName(GetProgramFiles().SettingsFile).toStdString());
        rsIniData1->SetOptions(TrsStreamDataOptions{doAutoCreateDir});
    }
    rsAesEncryptor1 = new TrsAesEncryptor(FComponents.get());
    rsAesEncryptor1->SetName("rsAesEncryptor1");
    SetupProgramEncryptor(*rsAesEncryptor1);
    rsStorage1->SetStorageData(rsIniData1);
    rsStorage1->SetEncryptor(rsAesEncryptor1);
    // The password goes to the desktop's credential store, not into the file, where one answers.
    FPasswordVault = TPasswordVault::Attach(
        rsStorage1, std::make_unique<TKeychainCredentialStore>(QLatin1String(CredentialService)));
    // Opening waits for EndLoading, so the file name, the encryptor and the vault must all be in
    // place before that call.
    rsStorage1->SetActive(true);
    // Loaded: the store opens and reads config.ini, before the window's creation step.
    FComponents->EndLoading();
}

// Closing the store writes config.ini.
TMainSettings::~TMainSettings() = default;

// The default makes the same trip through ANSI as a stored value, so its characters must exist in
// that encoding to come back unchanged.
QString TMainSettings::ReadString(const QString& path, const QString& defaultValue) const {
    const std::string value =
        rsStorage1->ReadString(TTextCodec::Utf16ToAnsi(path.toStdU16String()),
                               TTextCodec::Utf16ToAnsi(defaultValue.toStdU16String()));
    return QString::fromStdU16String(TTextCodec::AnsiToUtf16(value));
}

bool TMainSettings::ReadBoolean(const QString& path, bool defaultValue) const {
    return rsStorage1->ReadBoolean(TTextCodec::Utf16ToAnsi(path.toStdU16String()), defaultValue);
}

QString TMainSettings::Read(const TTextSetting& setting) const {
    // The row's path and default go in as they are; only the result is converted, so a default
    // must already be in the store's ANSI encoding.
    const std::string value = rsStorage1->ReadString(setting.Path(), std::string(setting.Default));
    return QString::fromStdU16String(TTextCodec::AnsiToUtf16(value));
}

bool TMainSettings::Read(const TBoolSetting& setting) const {
    return rsStorage1->ReadBoolean(setting.Path(), setting.Default);
}
