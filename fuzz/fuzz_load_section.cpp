// Damaged section blocks: reading stops cleanly, leaves the tables well formed, restores the
// current section, and what it read survives a second round trip unchanged.
#include "FuzzCheck.h"
#include "settings/rsStorage.h"
#include "settings/rsUtils.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void CheckTables(TrsStorage& s) {
    for (int i = 0; i < s.SectionCount(); ++i) {
        const TrsSectionItem& sec = s.Sections(i);
        Check(!sec.Name.empty());
        Check(!HasPathSeparator(sec.Name)); // by characters: a GBK trail byte may be 0x5C
        Check(sec.ParentId < sec.Id);
        Check(sec.ParentId == 0 || s.IndexOfSectionId(sec.ParentId) >= 0);
        Check(s.IndexOfSectionId(sec.Id) == i);
        if (i > 0) {
            const TrsSectionItem& prev = s.Sections(i - 1);
            Check(prev.ParentId < sec.ParentId ||
                  (prev.ParentId == sec.ParentId && CompareNames(prev.Name, sec.Name) < 0));
        }
    }
    for (int i = 0; i < s.KeyCount(); ++i) {
        const TrsKeyItem& k = s.KeyItems(i);
        Check(k.SectionId == 0 || s.IndexOfSectionId(k.SectionId) >= 0);
        if (i > 0) {
            const TrsKeyItem& prev = s.KeyItems(i - 1);
            Check(prev.SectionId < k.SectionId ||
                  (prev.SectionId == k.SectionId && CompareNames(prev.Name, k.Name) <= 0));
        }
    }
}

std::string Snapshot(TrsStorage& s, const std::string& path) {
    TMemoryStream out;
    s.SaveSectionToStream(path, out);
    return out.ToString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks the target section; the rest is the block.
    if (size == 0)
        return 0;
    const bool intoSection = data[0] & 1;
    TrsStorage store;
    store.WriteString("\\t\\old", "old");
    store.WriteInteger("\\keep", 1);
    store.SetRootSection("elsewhere");
    TMemoryStream in(data + 1, static_cast<int64_t>(size - 1));
    const std::string target = intoSection ? "\\t" : "";
    store.LoadSectionFromStream(target, in);
    Check(store.RootSection() == "elsewhere");
    Check(in.Position() <= in.Size());
    CheckTables(store);
    if (intoSection)
        Check(store.KeyExists("\\keep"));
    if (size == 1) // nothing to read: the target is only emptied
        Check(intoSection ? store.SectionExists("\\t") && !store.KeyExists("\\t\\old")
                          : store.KeyCount() == 0 && store.SectionCount() == 1 &&
                                store.SectionExists("\\elsewhere"));
    // Every value reads without a crash (conversion errors are fine).
    for (int i = 0; i < store.KeyCount(); ++i) {
        store.KeyWrapper().SetItem(&store.KeyItems(i));
        try {
            (void)store.KeyWrapper().AsString();
            (void)store.KeyWrapper().KeyPath();
        } catch (const std::exception&) {
        }
    }
    const std::string first = Snapshot(store, target);
    TrsStorage again;
    TMemoryStream copy(first.data(), static_cast<int64_t>(first.size()));
    again.LoadSectionFromStream("", copy);
    CheckTables(again);
    Check(Snapshot(again, "") == first);
    return 0;
}
