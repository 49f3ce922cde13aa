// Data streams from the network: reading never crashes or reads out of bounds, every cell gives
// its text, and what was read writes back and reads again to the same cells.
#include "platform/remoting/Bin2DataStreamer.h"
#include "platform/remoting/RemotingError.h"

#include <bit>
#include <cstdint>
#include <cstdlib>

namespace {

// Under == a NaN differs from itself, which would report a correct round trip as broken. The bit
// comparison also tells 0.0 from -0.0. Cells that are not both doubles use the variant's own
// comparison.
bool SameCell(const TDAValue& a, const TDAValue& b) {
    const auto* x = std::get_if<double>(&a);
    const auto* y = std::get_if<double>(&b);
    if (x && y)
        return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(*y); // NaNs by bits
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    TDABin2DataStreamer streamer;
    // Bounds the time and memory a single input can take.
    streamer.MaxCells = 100000;
    TDADataTable table;
    table.LogicalName = "DynamicDataset";
    try {
        streamer.ReadDataset(in, table);
    } catch (const ERemotingError&) {
        // A refused stream is a normal outcome, but it must not leave the table open. Other
        // exception types are not caught and end the run as a finding.
        if (table.Active())
            std::abort();
        return 0;
    }
    TDABin2Dataset copy;
    copy.Name = "T";
    for (size_t c = 0; c < table.FieldCount(); ++c)
        copy.Fields.push_back(table.FieldDef(c));
    for (table.First(); !table.Eof(); table.Next()) {
        std::vector<TDAValue> row;
        for (size_t c = 0; c < table.FieldCount(); ++c) {
            // Both conversions are called only to exercise them on every cell; their results are
            // dropped.
            const TDAField field(table, c);
            (void)field.AsString();
            (void)field.AsWideString();
            row.push_back(field.Value());
        }
        copy.Rows.push_back(std::move(row));
    }
    TDADataTable again;
    // This read is outside the try block, so a refusal of our own output escapes and counts as a
    // finding.
    streamer.ReadDataset(TDABin2DataStreamer::WriteStream({copy}), again);
    // The counts are compared first, so the cell loop below indexes both sides within range.
    if (again.RecordCount() != table.RecordCount() || again.FieldCount() != table.FieldCount())
        std::abort();
    for (size_t r = 0; r < copy.Rows.size(); ++r)
        for (size_t c = 0; c < table.FieldCount(); ++c)
            if (!SameCell(again.Cell(r, c), copy.Rows[r][c]))
                std::abort();
    return 0;
}
