// The INI parser through a store: any bytes load without crashing; the only failure a file may
// cause is a conversion error. What loaded is saved (or refused, for a name the format cannot
// give back), and a save is a fixed point: loaded into a fresh store and saved again, it gives
// the same bytes, block for block. (The blocks' order follows the store's section order, which
// depends on the order in which sections were made, so it may differ.)
#include "FuzzCheck.h"
#include "platform/core/FormatSettings.h"
#include "settings/rsIniData.h"
#include "settings/rsStorage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

namespace {

// False when the bytes hold a value that does not convert.
bool LoadBytes(TrsStorage& Store, TrsIniData& Data, const std::string& Bytes) {
    Data.OnLoadFromStream = [&Bytes](TrsStreamData*, TMemoryStream& S, bool&) {
        S.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    };
    try {
        Store.Load();
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

// The written text by section: each header line with the lines up to the next header.
std::map<std::string, std::string> Blocks(const std::string& Text) {
    std::map<std::string, std::string> blocks;
    std::string* current = nullptr;
    std::string head;
    for (size_t pos = 0; pos < Text.size();) {
        size_t end = Text.find("\r\n", pos);
        end = end == std::string::npos ? Text.size() : end + 2;
        const std::string line = Text.substr(pos, end - pos);
        pos = end;
        if (line.size() >= 4 && line.front() == '[' && line[line.size() - 3] == ']') {
            Check(blocks.count(line) == 0); // one block per section
            current = &blocks[line];
            continue;
        }
        Check(current != nullptr);
        *current += line;
    }
    return blocks;
}

std::string SaveBytes(TrsStorage& Store, TrsIniData& Data) {
    std::string saved;
    Data.OnSaveToStream = [&saved](TrsStreamData*, TMemoryStream& S, bool&) {
        saved = S.ToString();
    };
    Store.Save();
    return saved;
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
    TrsIniData ini;
    TrsStorage store;
    store.SetOptions({});
    store.SetStorageData(&ini);
    LoadBytes(store, ini, input);
    std::string saved;
    try {
        saved = SaveBytes(store, ini);
    } catch (const TrsException&) {
        store.SetStorageData(nullptr);
        return 0; // a name that would not come back
    }
    store.SetStorageData(nullptr);

    // What the writer wrote loads without a conversion error and is written again unchanged.
    TrsStorage again;
    again.SetOptions({});
    again.SetStorageData(&ini);
    Check(LoadBytes(again, ini, saved));
    const std::string resaved = SaveBytes(again, ini);
    Check(resaved.size() == saved.size());
    Check(Blocks(resaved) == Blocks(saved));
    again.SetStorageData(nullptr);
    return 0;
}
