#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class TDARemoteDataAdapter;

// Column types of the data streams; the codes are the wire codes.
enum class TDADataType : uint8_t {
    datUnknown = 0,
    datString = 1,
    datDateTime = 2,
    datFloat = 3,
    datCurrency = 4,
    datAutoInc = 5,
    datInteger = 6,
    datLargeInt = 7,
    datBoolean = 8,
    datMemo = 9,
    datBlob = 10,
    datWideString = 11,
    datWideMemo = 12,
    datLargeAutoInc = 13,
    datByte = 14,
    datShortInt = 15,
    datWord = 16,
    datSmallInt = 17,
    datCardinal = 18,
    datLargeUInt = 19,
    datGuid = 20,
    datXml = 21,
    datDecimal = 22,
    datSingleFloat = 23,
    datFixedChar = 24,
    datFixedWideChar = 25,
    datCursor = 26,
};
constexpr int DADataTypeCount = 27;

// The identifier used in schemas ("datString", ...); empty for an unknown code.
std::string_view DADataTypeName(TDADataType type);
// The type of an identifier; nothing when it names none.
std::optional<TDADataType> DADataTypeFromName(std::string_view name);
bool DADataTypeIsWide(TDADataType type); // UTF-16 text
bool DADataTypeIs8Bit(TDADataType type); // 8-bit text

// One cell. monostate is NULL. Signed integer types, Boolean, Currency (value x 10000) hold
// int64_t; unsigned ones uint64_t; DateTime and the floats double (days since 1899-12-30 for
// DateTime); 8-bit text, Blob, Cursor, GUID (36 characters) and Decimal (16 wire bytes)
// std::string; wide text std::u16string.
using TDAValue =
    std::variant<std::monostate, int64_t, uint64_t, double, std::string, std::u16string>;

struct TDAFieldDef {
    std::string Name; // UTF-8
    TDADataType DataType = TDADataType::datUnknown;
    int32_t Size = 0;
    bool Required = false;
    bool InPrimaryKey = false;
    bool ReadOnly = false;
    bool LogChanges = true;
    std::string DisplayLabel;
    // Every property the schema carried, by name, for what the table does not interpret.
    std::map<std::string, std::string> Properties;
};

// Asking a table for a column it does not have.
class EDAFieldNotFound : public std::runtime_error {
public:
    explicit EDAFieldNotFound(const std::string& name)
        : std::runtime_error("Field '" + name + "' not found"), FName(name) {}
    const std::string& FieldName() const { return FName; }

private:
    std::string FName;
};

// Reading a table that has no current row.
class EDADataTableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TDADataTable;

// A column of a table, read at the table's current row.
class TDAField {
public:
    TDAField(const TDADataTable& table, size_t index) : FTable(&table), FIndex(index) {}

    const TDAFieldDef& Def() const;
    const std::string& Name() const { return Def().Name; }
    TDADataType DataType() const { return Def().DataType; }

    bool IsNull() const;
    const TDAValue& Value() const;
    // The value as text in the program's ANSI code page (empty for NULL).
    std::string AsString() const;
    // The value as UTF-16 text (empty for NULL).
    std::u16string AsWideString() const;

private:
    const TDADataTable* FTable;
    size_t FIndex;
};

// How 8-bit text columns are decoded: the format does not fix their code page.
enum class TDAStringEncoding { seUtf8OrAnsi, seAnsi, seUtf8 };

// An in-memory table filled from data streams. Its fields come from each answer.
class TDADataTable {
public:
    TDADataTable() = default;
    TDADataTable(const TDADataTable&) = delete;
    TDADataTable& operator=(const TDADataTable&) = delete;

    std::string LogicalName;
    TDARemoteDataAdapter* RemoteDataAdapter = nullptr;
    // Row limit that a fill asks for; -1 for none.
    int32_t MaxRecords = -1;
    TDAStringEncoding StringEncoding = TDAStringEncoding::seUtf8OrAnsi;

    bool Active() const { return FActive; }
    // Drops the rows and the fields that the last answer created.
    void Close();
    // Number of rows; 0 while closed.
    int RecordCount() const { return FActive ? static_cast<int>(FRowCount) : 0; }

    // Current row (0-based); -1 when there is none.
    int RecNo() const { return FActive && FRowCount > 0 ? static_cast<int>(FRow) : -1; }
    void First() { FRow = 0; }
    void Next() {
        if (FRow < FRowCount)
            ++FRow;
    }
    bool Eof() const { return !FActive || FRow >= FRowCount; }

    size_t FieldCount() const { return FFields.size(); }
    const TDAFieldDef& FieldDef(size_t index) const { return FFields.at(index); }
    // Column by name, ASCII letters compared without case; throws EDAFieldNotFound.
    TDAField FieldByName(std::string_view name) const;
    // Column index by name, or -1.
    int FindField(std::string_view name) const;

    // Filling, for the data streamer: define the fields, append rows of cells, open.
    void BeginLoad(std::vector<TDAFieldDef> fields, size_t rowCapacity);
    // The cells of a new last row (FieldCount() of them, all NULL).
    TDAValue* AppendRow();
    void Open();

    const TDAValue& Cell(size_t row, size_t column) const {
        return FCells.at(row * FFields.size() + column);
    }

private:
    friend class TDAField;
    const TDAValue& CurrentCell(size_t column) const;

    std::vector<TDAFieldDef> FFields;
    std::vector<TDAValue> FCells;
    size_t FRowCount = 0;
    size_t FRow = 0;
    bool FActive = false;
};

// Text forms of values, as the table gives them.
namespace DAValueText {
// Days since 1899-12-30 as DateTimeToStr gives them with the current format settings (the
// time left out at midnight); outside the years 1 to 9999, the number.
std::string DateTime(double days);
std::string Float(double v);
std::string Currency(int64_t scaled);
// 16 wire bytes (96-bit magnitude, scale, sign) as a decimal number.
std::string Decimal(std::string_view wire);
// "XXXXXXXX-XXXX-..." as "{XXXXXXXX-XXXX-...}", upper case.
std::string Guid(std::string_view text);
} // namespace DAValueText
