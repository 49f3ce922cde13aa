#pragma once

#include "platform/remoting/DataTable.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// An entry of a stream's element directory.
struct TDABin2Element {
    enum TKind : int32_t { ekDataset = 0, ekDelta = 1 };
    int32_t Kind = ekDataset;
    std::string Name;
    int32_t Offset = 0;
};

// A table to write: its fields (with the metadata the schema carries) and its rows.
struct TDABin2Dataset {
    std::string Name = "SQLResult";
    std::vector<TDAFieldDef> Fields;
    std::vector<std::vector<TDAValue>> Rows;
    bool IncludeSchema = true;
    // Further schema properties written for every field, from each field's Properties (a field
    // without the property gets a null value).
    std::vector<std::string> ExtraProperties;
};

// The Bin2 data stream ("DABIN200"): tables with optional schema, rows with a null bitmap, and
// a directory that names each element. Every count, length and offset read is checked against
// the bytes that are there.
class TDABin2DataStreamer {
public:
    static constexpr size_t DefaultMaxCells = 4'000'000;
    // A table larger than this many cells is refused rather than held in memory.
    size_t MaxCells = DefaultMaxCells;

    std::vector<TDABin2Element> ReadDirectory(std::string_view stream) const;

    // Reads one table into `table`, replacing its fields and rows, and opens it on its first
    // row. A stream with exactly one table gives that table whatever its name; otherwise the
    // table named table.LogicalName is read. Fields come from the stream's field descriptors,
    // with the schema's metadata when the stream has one and applySchema is set.
    void ReadDataset(std::string_view stream, TDADataTable& table, bool applySchema = true) const;

    static std::string WriteStream(const std::vector<TDABin2Dataset>& datasets);

private:
    void ReadElement(std::string_view stream, int32_t offset, TDADataTable& table,
                     bool applySchema) const;
};
