/*
 * Reads and writes the settings file through the program's own storage classes, with the encryptor
 * set up by the program's routine. Both functions open a short-lived store on the file, convert
 * paths and text between UTF-16 and ANSI, and leave closing to the store's destructor. Reading
 * replaces the storage options before activation; writing keeps the defaults.
 */
#include "tests/e2e/E2eSettings.h"

#include "platform/core/TextCodec.h"
#include "settings/rsAesEncryptor.h"
#include "settings/rsIniData.h"
#include "settings/rsStorage.h"

#include <QFile>

namespace e2e {

namespace {

std::string Ansi(const QString& text) {
    return TTextCodec::Utf16ToAnsi(text.toStdU16String());
}

struct TProgramStore {
    TrsStorage Storage;
    TrsIniData Data;
    TrsAesEncryptor Encryptor;

    explicit TProgramStore(const QString& file, bool saveOnClose) {
        SetupProgramEncryptor(Encryptor);
        Data.SetOptions(TrsStreamDataOptions());
        Data.SetFileDir(fdCustom);
        Data.SetFileName(file.toStdString());
        Storage.SetStorageData(&Data);
        Storage.SetEncryptor(&Encryptor);
        if (!saveOnClose)
            Storage.SetOptions(TrsStorageOptions());
        Storage.SetActive(true);
    }
    ~TProgramStore() {
        Storage.SetActive(false);
        // Members die in reverse order, so Storage outlives Data and Encryptor; detach both while
        // they still exist.
        Storage.SetStorageData(nullptr);
        Storage.SetEncryptor(nullptr);
    }
};

} // namespace

QMap<QString, QVariant> ReadSettings(const QString& file, const QStringList& stringPaths,
                                     const QStringList& booleanPaths) {
    QMap<QString, QVariant> values;
    if (!QFile::exists(file))
        return values;
    TProgramStore store(file, false);
    for (const QString& path : stringPaths)
        if (store.Storage.KeyExists(Ansi(path)))
            values.insert(path, QString::fromStdU16String(TTextCodec::AnsiToUtf16(
                                    store.Storage.ReadString(Ansi(path), {}))));
    // A path in both lists ends up as a bool, as this insert replaces the string.
    for (const QString& path : booleanPaths)
        if (store.Storage.KeyExists(Ansi(path)))
            values.insert(path, store.Storage.ReadBoolean(Ansi(path), false));
    return values;
}

bool WriteSettings(const QString& file, const QMap<QString, QVariant>& values) {
    // Start from no file, so keys of an earlier one don't carry over.
    QFile::remove(file);
    {
        // The enclosing block closes the store before the file is checked for.
        TProgramStore store(file, true);
        for (auto it = values.begin(); it != values.end(); ++it) {
            // Other types go through toString(): an int 5 is stored as "5".
            if (it.value().typeId() == QMetaType::Bool)
                store.Storage.WriteBoolean(Ansi(it.key()), it.value().toBool());
            else
                store.Storage.WriteString(Ansi(it.key()), Ansi(it.value().toString()));
        }
    }
    return QFile::exists(file);
}

} // namespace e2e
