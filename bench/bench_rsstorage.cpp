// Settings store speed: cached and random reads, bulk insertion and section-block round trips.
#include "settings/rsStorage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int KeysPerSection = 100;

// PathOf(1234) gives \sec00012\key01234.Text. The zero padding makes text order equal number order
// up to 99999, the highest index used here, and BM_BulkInsertSorted depends on that. The longest
// path for a non-negative int is 31 characters, well within the buffer.
std::string PathOf(int i) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "\\sec%05d\\key%05d.Text", i / KeysPerSection, i);
    return buf;
}

std::vector<std::string> Paths(int n) {
    std::vector<std::string> paths;
    paths.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        paths.push_back(PathOf(i));
    return paths;
}

// Each value contains its own path, so no two keys share a text.
void Fill(TrsStorage& store, const std::vector<std::string>& paths) {
    for (const std::string& p : paths)
        store.WriteString(p, "value of " + p);
}

void BM_ReadSamePath(benchmark::State& state) {
    TrsStorage store;
    std::vector<std::string> paths = Paths(static_cast<int>(state.range(0)));
    Fill(store, paths);
    // The path comes from the middle of the list, and every pass asks for it again, so this shows
    // the repeated-read case. The reference stays valid because paths is not changed after this.
    const std::string& path = paths[paths.size() / 2];
    for (auto _ : state)
        benchmark::DoNotOptimize(store.ReadString(path, ""));
}

void BM_ReadRandomPaths(benchmark::State& state) {
    TrsStorage store;
    std::vector<std::string> paths = Paths(static_cast<int>(state.range(0)));
    Fill(store, paths);
    // A fixed seed repeats the same shuffle for a given list size, which keeps runs comparable.
    std::mt19937 rng(42);
    // Shuffled after Fill, so the store is filled in sorted order and only the reads jump around.
    std::shuffle(paths.begin(), paths.end(), rng);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.ReadString(paths[i], ""));
        // Wraps to the start when the passes outnumber the paths, so every read asks for a key
        // that exists.
        if (++i == paths.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

// The parser's pattern: reserve once, then write in file order.
void BM_BulkInsertSorted(benchmark::State& state) {
    std::vector<std::string> paths = Paths(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A new store per pass makes every write an insertion rather than an overwrite.
        TrsStorage store;
        // The extra one covers a last section that is only partly full: 1000 keys reserve 11
        // sections and use 10, while 1050 would need all 11.
        store.ReserveSections(static_cast<int>(paths.size()) / KeysPerSection + 1);
        store.ReserveKeys(static_cast<int>(paths.size()));
        for (const std::string& p : paths)
            store.WriteInteger(p, 1);
        benchmark::DoNotOptimize(store.KeyCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Complexity() on the registration fits a growth curve over these sizes and needs N from each
    // run.
    state.SetComplexityN(state.range(0));
}

// Random order without a reservation: every insertion shifts the records after it.
void BM_BulkInsertRandom(benchmark::State& state) {
    std::vector<std::string> paths = Paths(static_cast<int>(state.range(0)));
    std::mt19937 rng(7);
    // Done once before the loop, so the shuffle is not timed and all passes insert in the same
    // order.
    std::shuffle(paths.begin(), paths.end(), rng);
    for (auto _ : state) {
        TrsStorage store;
        for (const std::string& p : paths)
            store.WriteInteger(p, 1);
        benchmark::DoNotOptimize(store.KeyCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

// What a whole-store encryption does to the tree: block out, clear, block back in.
void BM_SectionBlockRoundTrip(benchmark::State& state) {
    TrsStorage store;
    Fill(store, Paths(static_cast<int>(state.range(0))));
    int64_t bytes = 0;
    for (auto _ : state) {
        TMemoryStream block;
        store.SaveSectionToStream("", block);
        store.Clear();
        // Writing left the position at the end of the block, so it is rewound before the load
        // reads from it.
        block.SetPosition(0);
        // Puts the keys back, so the next pass again starts from a full store.
        store.LoadSectionFromStream("", block);
        bytes = block.Size();
    }
    state.counters["block_bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

} // namespace

// The two read benchmarks set no complexity N, so they are registered without Complexity().
BENCHMARK(BM_ReadSamePath)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ReadRandomPaths)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_BulkInsertSorted)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity();
BENCHMARK(BM_BulkInsertRandom)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity();
BENCHMARK(BM_SectionBlockRoundTrip)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity();

BENCHMARK_MAIN();
