// The INI backend against QSettings (IniFormat) on the same 10^4 keys: reading a file and every
// value, writing every value and the file, and the parser and writer alone in memory. Then the
// program's own config.ini: the whole load (file read, parse, decrypt, rebuild) and the whole
// save (encrypt, write, file replaced, decrypt).
#include "platform/core/FormatSettings.h"
#include "settings/rsAesEncryptor.h"
#include "settings/rsIniData.h"
#include "settings/rsStorage.h"
#include "tests/support/ProgramStore.h"

#include <benchmark/benchmark.h>

#include <QSettings>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

constexpr int Sections = 100;
constexpr int KeysPerSection = 100;

// One setting in the forms both backends need, built beforehand so that composing paths is not
// part of the timed work.
struct TKey {
    std::string Path; // store path
    QString QtKey;    // QSettings key
    int Kind;         // 0 text, 1 integer, 2 boolean, 3 float
    std::string Text;
    int Number;
};

// Built on the first call and then shared, so both backends see the same keys in the same order.
// The benchmarks that use Env get the list built there, ahead of their loops.
const std::vector<TKey>& Keys() {
    static const std::vector<TKey> keys = [] {
        std::vector<TKey> k;
        for (int s = 0; s < Sections; ++s)
            for (int i = 0; i < KeysPerSection; ++i) {
                TKey key;
                std::string sec = "section" + std::to_string(s);
                std::string name = "key" + std::to_string(i) + ".Text";
                // For s = 3 and i = 7 the store path is \section3\key7.Text and the QSettings key
                // is section3/key7.Text. Kind is 3, Number is 3007 and Text is "value number
                // 3007".
                key.Path.append("\\").append(sec).append("\\").append(name);
                key.QtKey =
                    QString::fromStdString(sec).append(u'/').append(QString::fromStdString(name));
                key.Kind = i % 4;
                key.Number = s * 1000 + i;
                key.Text = "value number " + std::to_string(key.Number);
                k.push_back(key);
            }
        return k;
    }();
    return keys;
}

// Writes each key through the call for its kind, so a quarter of the keys exercise each value
// type. The QSettings overload below has to pick the same values, or the two backends would no
// longer do equal work.
void Fill(TrsStorage& Store) {
    for (const TKey& k : Keys()) {
        switch (k.Kind) {
        case 0:
            Store.WriteString(k.Path, k.Text);
            break;
        case 1:
            Store.WriteInteger(k.Path, k.Number);
            break;
        case 2:
            Store.WriteBoolean(k.Path, k.Number % 3 == 0);
            break;
        default:
            // Division by 8 is exact in binary: 3007 gives 375.875, a short decimal text without
            // rounding digits.
            Store.WriteFloat(k.Path, k.Number / 8.0);
            break;
        }
    }
}

void Fill(QSettings& Settings) {
    for (const TKey& k : Keys()) {
        switch (k.Kind) {
        case 0:
            Settings.setValue(k.QtKey, QString::fromStdString(k.Text));
            break;
        case 1:
            Settings.setValue(k.QtKey, k.Number);
            break;
        case 2:
            Settings.setValue(k.QtKey, k.Number % 3 == 0);
            break;
        default:
            Settings.setValue(k.QtKey, k.Number / 8.0);
            break;
        }
    }
}

// Holds the temporary directory and one filled INI file per backend, both written in the
// constructor so that the load benchmarks find them ready whatever order they run in.
struct TEnv {
    QTemporaryDir Dir;
    std::string OwnFile, QtFile;
    TEnv() {
        TFormatSettings fs;
        // Installed before the first Fill, so the store is filled under default format settings
        // rather than whatever was current before.
        TFormatSettings::SetCurrent(fs);
        OwnFile = Dir.filePath("own.ini").toStdString();
        QtFile = Dir.filePath("qt.ini").toStdString();
        TrsStorage store;
        TrsIniData data;
        Setup(store, data);
        Fill(store);
        store.Save();
        // data is declared after store and is therefore destroyed first. Detaching it here keeps
        // the store from being left with a pointer to a dead object; the benchmarks below do the
        // same at the end of their passes.
        store.SetStorageData(nullptr);
        QSettings qt(QString::fromStdString(QtFile), QSettings::IniFormat);
        Fill(qt);
        qt.sync();
    }
    // Points Data at OwnFile and attaches it to Store last, once it is configured. The caller
    // keeps ownership of both and has to detach Data before it goes out of scope.
    void Setup(TrsStorage& Store, TrsIniData& Data) const {
        Store.SetOptions({});
        Data.SetFileDir(fdCustom);
        Data.SetOptions({});
        Data.SetFileName(OwnFile);
        Store.SetStorageData(&Data);
    }
};

// Created on first use, which the benchmarks do before their loops, so filling the files is not
// timed. The directory lives until the program ends, and QTemporaryDir then removes it.
TEnv& Env() {
    static TEnv env;
    return env;
}

void BM_Own_LoadAndReadAll(benchmark::State& state) {
    TEnv& env = Env();
    for (auto _ : state) {
        // A new store and backend per pass start empty, so Load has to bring in all the keys
        // again. Their construction and teardown are timed too.
        TrsStorage store;
        TrsIniData data;
        env.Setup(store, data);
        store.Load();
        size_t total = 0;
        // Every kind is read as text, here and in the QSettings counterpart. Summing the lengths
        // gives the results a use, so the reads cannot be optimized away.
        for (const TKey& k : Keys())
            total += store.ReadString(k.Path, "").size();
        benchmark::DoNotOptimize(total);
        store.SetStorageData(nullptr);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Keys().size()));
}

void BM_QSettings_LoadAndReadAll(benchmark::State& state) {
    TEnv& env = Env();
    for (auto _ : state) {
        QSettings qt(QString::fromStdString(env.QtFile), QSettings::IniFormat);
        size_t total = 0;
        for (const TKey& k : Keys())
            total += static_cast<size_t>(qt.value(k.QtKey).toString().size());
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Keys().size()));
}

void BM_Own_WriteAllAndSave(benchmark::State& state) {
    TEnv& env = Env();
    for (auto _ : state) {
        TrsStorage store;
        TrsIniData data;
        env.Setup(store, data);
        // The file is not loaded first: the store is filled from empty and saved over OwnFile. The
        // keys and values are the same ones, so a load benchmark run afterwards still finds its
        // data.
        Fill(store);
        store.Save();
        store.SetStorageData(nullptr);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Keys().size()));
}

void BM_QSettings_WriteAllAndSave(benchmark::State& state) {
    TEnv& env = Env();
    QString file = QString::fromStdString(env.QtFile);
    for (auto _ : state) {
        // Without the removal QSettings would start from the keys of the pass before and merge
        // into them. Deleting the file is part of the measured time.
        QFile::remove(file);
        QSettings qt(file, QSettings::IniFormat);
        Fill(qt);
        // Forces the write to disk at this point instead of leaving it to the destructor.
        qt.sync();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Keys().size()));
}

// The parser alone: the file's bytes come from memory.
void BM_Own_ParseOnly(benchmark::State& state) {
    TEnv& env = Env();
    // Read once before the loop; the handler below captures the string by reference, so it has to
    // outlive every Load.
    std::string bytes = ReadWholeFile(env.OwnFile);
    for (auto _ : state) {
        TrsStorage store;
        TrsIniData data;
        store.SetOptions({});
        store.SetStorageData(&data);
        // Set before Load, because this handler supplies the INI text. No file name is given to
        // data in this benchmark.
        data.OnLoadFromStream = [&](TrsStreamData*, TMemoryStream& s, bool&) {
            s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        };
        store.Load();
        benchmark::DoNotOptimize(store.KeyCount());
        store.SetStorageData(nullptr);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// The writer alone: the text is built in memory and not written to disk.
void BM_Own_WriteOnly(benchmark::State& state) {
    // One store is filled before the loop and saved repeatedly, so only Save is timed and not the
    // 10^4 writes.
    TrsStorage store;
    TrsIniData data;
    store.SetOptions({});
    store.SetStorageData(&data);
    Fill(store);
    size_t size = 0;
    // Each Save overwrites size with the length of the text it produced. The byte rate can
    // therefore only be set after the loop.
    data.OnSaveToStream = [&](TrsStreamData*, TMemoryStream& s, bool&) {
        size = static_cast<size_t>(s.Size());
    };
    for (auto _ : state) {
        store.Save();
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
    store.SetStorageData(nullptr);
}

// Writes six keys in two sections. BM_ConfigIni_WholeLoad checks for exactly that count, so adding
// or removing a key here means changing the number there.
void FillProgramSettings(TrsStorage& Store) {
    Store.WriteString("\\login\\chkautologin.Checked", "True");
    Store.WriteString("\\login\\chksavepassword.Checked", "True");
    Store.WriteString("\\login\\editpassword.Text", "a-password-of-some-length");
    Store.WriteString("\\login\\editusername.Text", "learner2026");
    Store.WriteString("\\SysSet\\chkautostart.Checked", "True");
    Store.WriteString("\\SysSet\\chkautologin.Checked", "True");
}

// Saves the file on the first call and returns the same path afterwards. The store that wrote it
// is gone before the path is handed out, so each benchmark opens the file with its own
// TProgramStore.
const std::string& ConfigFile() {
    static const std::string file = [] {
        std::string f = Env().Dir.filePath("config.ini").toStdString();
        TProgramStore p(f);
        FillProgramSettings(p.Store);
        p.Store.Save();
        return f;
    }();
    return file;
}

void BM_ConfigIni_WholeLoad(benchmark::State& state) {
    const std::string& file = ConfigFile();
    TProgramStore p(file);
    for (auto _ : state) {
        // One store is reloaded in place, so constructing TProgramStore stays outside the timing.
        p.Store.Reload();
        benchmark::DoNotOptimize(p.Store.KeyCount());
    }
    // A load that loses the settings could look very fast; the count turns such a run into an
    // error instead of a good figure.
    if (p.Store.KeyCount() != 6)
        state.SkipWithError("config.ini did not load back");
}

void BM_ConfigIni_WholeSave(benchmark::State& state) {
    const std::string& file = ConfigFile();
    TProgramStore p(file);
    // Filled once before the loop, so every pass saves the same six values.
    FillProgramSettings(p.Store);
    for (auto _ : state)
        p.Store.Save();
}

// The same save without the disk: encryption and the INI text only.
void BM_ConfigIni_SaveInMemory(benchmark::State& state) {
    TProgramStore p(ConfigFile());
    FillProgramSettings(p.Store);
    // Replaces the handler after the store is set up, so the finished stream ends here and only
    // its size is looked at.
    p.Data.OnSaveToStream = [](TrsStreamData*, TMemoryStream& s, bool&) {
        benchmark::DoNotOptimize(s.Size());
    };
    for (auto _ : state)
        p.Store.Save();
}

} // namespace

BENCHMARK(BM_ConfigIni_WholeLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConfigIni_WholeSave)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConfigIni_SaveInMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Own_LoadAndReadAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QSettings_LoadAndReadAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Own_WriteAllAndSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QSettings_WriteAllAndSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Own_ParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Own_WriteOnly)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
