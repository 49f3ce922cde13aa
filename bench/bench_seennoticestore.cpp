// Look-ups in the seen-notice file: the table has no index, so each look-up scans every row and
// compares EventID through the SYSTEMNOCASE collation.
#include "notices/DataOrm.h"
#include "notices/StoreCollations.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>

namespace {

enum TIdShape { isGuid, isSequential };

// A braced upper-case GUID text, or a long shared prefix and a counter.
std::string MakeId(TIdShape shape, std::mt19937_64& rng, int n) {
    char buffer[64];
    if (shape == isSequential) {
        std::snprintf(buffer, sizeof buffer, "NOTICE-2026-%08d", n);
    } else {
        const std::uint64_t a = rng();
        const std::uint64_t b = rng();
        std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%04X-%012llX}", unsigned(a >> 32),
                      unsigned(a >> 16) & 0xFFFF, unsigned(a) & 0xFFFF, unsigned(b >> 48),
                      static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
    }
    return buffer;
}

struct TFixture {
    QTemporaryDir Dir;
    std::unique_ptr<TSQLModel> Model = CreateStoreModel();
    std::unique_ptr<TSeenNoticeStore> Store;
    std::string LastId;
};

// One file per row count and id shape, filled once in a single transaction.
TFixture& Fixture(int rows, TIdShape shape) {
    static std::map<std::pair<int, int>, std::unique_ptr<TFixture>> fixtures;
    auto& slot = fixtures[{rows, int(shape)}];
    if (!slot) {
        slot = std::make_unique<TFixture>();
        const std::string file = slot->Dir.filePath("bench.dat").toStdString();
        slot->Store = std::make_unique<TSeenNoticeStore>(*slot->Model, file);
        slot->Store->CreateMissingTables();
        sqlite3* db = slot->Store->DB();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO SampleRecord (Time,Name,EventID) "
                           "VALUES ('2026-12-20T21:00:00','learner',?)",
                           -1, &insert, nullptr);
        std::mt19937_64 rng(42);
        for (int i = 0; i < rows; ++i) {
            slot->LastId = MakeId(shape, rng, i);
            sqlite3_bind_text(insert, 1, slot->LastId.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    return *slot;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// A notice that was never shown: the whole table is scanned.
void BM_IsEventShown_Miss(benchmark::State& state) {
    TFixture& f = Fixture(int(state.range(0)), TIdShape(state.range(1)));
    const std::string id = state.range(1) == isGuid ? "{00000000-0000-0000-0000-000000000000}"
                                                    : "NOTICE-2026-99999999";
    for (auto _ : state)
        benchmark::DoNotOptimize(f.Store->IsEventShown(id));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The newest row, asked in lower case: a full scan that ends on a folded match.
void BM_IsEventShown_HitLast(benchmark::State& state) {
    TFixture& f = Fixture(int(state.range(0)), TIdShape(state.range(1)));
    const std::string id = Lower(f.LastId);
    bool found = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(found = f.Store->IsEventShown(id));
    if (!found)
        state.SkipWithError("not found");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same scan compared byte for byte: what the collation adds to the engine's own work.
void BM_Scan_BinaryBaseline(benchmark::State& state) {
    TFixture& f = Fixture(int(state.range(0)), TIdShape(state.range(1)));
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(f.Store->DB(),
                       "SELECT ID FROM SampleRecord WHERE EventID=? COLLATE BINARY LIMIT 1", -1,
                       &stmt, nullptr);
    const std::string id = "NOTICE-2026-99999999";
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_STATIC);
        benchmark::DoNotOptimize(sqlite3_step(stmt));
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int shape : {isGuid, isSequential})
        for (int rows : {1000, 10000, 100000})
            b->Args({rows, shape});
    b->ArgNames({"rows", "sequential"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_IsEventShown_Miss)->Apply(Sizes);
BENCHMARK(BM_IsEventShown_HitLast)->Apply(Sizes);
BENCHMARK(BM_Scan_BinaryBaseline)->Apply(Sizes);

// Recording a shown notice: one insert that commits on its own (journal and sync included).
void BM_AddShownEvent(benchmark::State& state) {
    QTemporaryDir dir;
    auto model = CreateStoreModel();
    TSeenNoticeStore store(*model, dir.filePath("insert.dat").toStdString());
    store.CreateMissingTables();
    std::mt19937_64 rng(7);
    int n = 0;
    for (auto _ : state) {
        if (!store.AddShownEvent(MakeId(isGuid, rng, n++), "learner"))
            state.SkipWithError("insert failed");
    }
}
BENCHMARK(BM_AddShownEvent)->Unit(benchmark::kMicrosecond)->Iterations(200);

// The collation alone on typical pairs.
void BM_SystemNoCase(benchmark::State& state) {
    static const std::pair<std::string, std::string> pairs[] = {
        {"{0A1B2C3D-0000-0000-0000-000000000000}", "{9F8E7D6C-0000-0000-0000-000000000000}"},
        {"NOTICE-2026-00012345", "notice-2026-00012346"},
        {"NOTICE-2026-00012345", "NOTICE-2026-00012345"},
        {"\xC3\x89V\xC3\x89NEMENT-2026-00012345", "\xC3\xA9v\xC3\xA9nement-2026-00012346"},
    };
    const auto& [a, b] = pairs[state.range(0)];
    for (auto _ : state)
        benchmark::DoNotOptimize(SystemNoCaseCompare(a, b));
}
BENCHMARK(BM_SystemNoCase)->DenseRange(0, 3)->ArgName("pair");

} // namespace

BENCHMARK_MAIN();
