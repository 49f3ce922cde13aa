#pragma once

// The main window's three settings components (store, AES encryptor, INI file) on one file, as
// the program sets them up; shared by the settings file tests and the benchmarks.
#include "settings/rsAesEncryptor.h"
#include "settings/rsIniData.h"
#include "settings/rsStorage.h"

#include <QString>

#include <string>
#include <utility>
#include <vector>

struct TProgramStore {
    TrsStorage Store;
    TrsAesEncryptor Encryptor;
    TrsIniData Data;
    // Each ciphertext that did not decrypt: its key path and whether a copy of the file was kept.
    std::vector<std::pair<std::string, bool>> Errors;

    explicit TProgramStore(const std::string& File, const std::string& Key = ProgramSettingsKey()) {
        SetupProgramEncryptor(Encryptor);
        Encryptor.SetKey(Key);
        Encryptor.OnDecryptError = [this](TrsEncryptor*, const std::string& Path, bool Kept) {
            Errors.push_back({Path, Kept});
        };
        Data.SetFileDir(fdCustom);
        Data.SetOptions({});
        Data.SetFileName(File);
        Store.SetOptions({});
        Store.SetEncryptor(&Encryptor);
        Store.SetStorageData(&Data);
    }
    explicit TProgramStore(const QString& File, const std::string& Key = ProgramSettingsKey())
        : TProgramStore(File.toStdString(), Key) {}
    ~TProgramStore() {
        Store.SetStorageData(nullptr);
        Store.SetEncryptor(nullptr);
    }
    TProgramStore(const TProgramStore&) = delete;
    TProgramStore& operator=(const TProgramStore&) = delete;
};
