// The INI parser through a store: any bytes load without crashing; the only failure a file may
// cause is a conversion error. What loaded is saved and loaded again.
#include "platform/core/FormatSettings.h"
#include "settings/rsIniData.h"
#include "settings/rsStorage.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void LoadBytes(TrsStorage& Store, TrsIniData& Data, const std::string& Bytes) {
    Data.OnLoadFromStream = [&Bytes](TrsStreamData*, TMemoryStream& S, bool&) {
        S.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    };
    try {
        Store.Load();
    } catch (const EConvertError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static const bool Formats = [] {
        TFormatSettings fs;
        fs.DecimalSeparator = '.';
        fs.ShortDateFormat = "yyyy/m/d";
        fs.LongTimeFormat = "h:nn:ss";
        TFormatSettings::SetCurrent(fs);
        return true;
    }();
    (void)Formats;
    std::string input(reinterpret_cast<const char*>(Data), Size);
    TrsStorage store;
    TrsIniData ini;
    store.SetOptions({});
    store.SetStorageData(&ini);
    LoadBytes(store, ini, input);

    std::string saved;
    ini.OnSaveToStream = [&saved](TrsStreamData*, TMemoryStream& S, bool&) {
        saved = S.ToString();
    };
    store.Save();

    TrsStorage again;
    again.SetOptions({});
    again.SetStorageData(&ini);
    LoadBytes(again, ini, saved);
    again.SetStorageData(nullptr);
    store.SetStorageData(nullptr);
    return 0;
}
