/*
 * Holds a decoded answer as one flat row-by-row vector of cells and turns the cell at the current
 * row into text. A loader calls BeginLoad, then AppendRow for each row, then Open; until Open the
 * table counts as closed and field reads throw. TDAField stores just a table pointer and a column
 * index, so its reads go through CurrentCell and follow the table's cursor. The text methods
 * choose a form from both the variant's alternative and the column's declared type, with the
 * DAValueText functions doing the number, date and GUID layouts.
 */
#include "platform/remoting/DataTable.h"

#include "platform/core/FormatSettings.h"
#include "platform/core/TextCodec.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace {

// Indexed by wire code, so the order must match TDADataType exactly; a swapped pair would mislabel
// columns in both lookup directions.
constexpr std::array<std::string_view, DADataTypeCount> TypeNames = {
    "datUnknown",       "datString",     "datDateTime", "datFloat",        "datCurrency",
    "datAutoInc",       "datInteger",    "datLargeInt", "datBoolean",      "datMemo",
    "datBlob",          "datWideString", "datWideMemo", "datLargeAutoInc", "datByte",
    "datShortInt",      "datWord",       "datSmallInt", "datCardinal",     "datLargeUInt",
    "datGuid",          "datXml",        "datDecimal",  "datSingleFloat",  "datFixedChar",
    "datFixedWideChar", "datCursor"};

// Strict check, because its answer decides between two code pages: stray continuation bytes,
// cut-off sequences, overlong forms and surrogates all fail. An empty string passes.
bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t n;
        uint32_t cp;
        // 0xC0 and 0xC1 are left out since they could only begin overlong forms of ASCII; this is
        // why two-byte sequences need no range check below.
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Since i < s.size(), the subtraction cannot wrap, and a sequence cut off at the end fails
        // before its missing bytes are read.
        if (s.size() - i - 1 < n)
            return false;
        for (size_t k = 1; k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The lead byte alone does not rule these out: ED A0 80 has well-formed bytes but yields
        // 0xD800, a surrogate, and E0 80 80 yields 0.
        if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += n + 1;
    }
    return true;
}

bool IsAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Widens each char as it is, so callers must check IsAscii first; where char is signed, a byte
// from 0x80 up would become a wrong code unit.
std::u16string AsciiToUtf16(std::string_view s) {
    return std::u16string(s.begin(), s.end());
}

// In the mixed mode the choice is made for each value, not for the column. C3 A9 is valid UTF-8
// and is read as one character, while a lone E9 is not and falls back to ANSI.
bool TextAsUtf8(std::string_view bytes, TDAStringEncoding encoding) {
    switch (encoding) {
    case TDAStringEncoding::seAnsi:
        return false;
    case TDAStringEncoding::seUtf8:
        return true;
    case TDAStringEncoding::seUtf8OrAnsi:
        break;
    }
    return IsValidUtf8(bytes);
}

} // namespace

std::string_view DADataTypeName(TDADataType type) {
    const auto code = static_cast<size_t>(type);
    return code < TypeNames.size() ? TypeNames[code] : std::string_view();
}

std::optional<TDADataType> DADataTypeFromName(std::string_view name) {
    for (size_t i = 0; i < TypeNames.size(); ++i)
        if (TTextCodec::SameTextAscii(TypeNames[i], name))
            return static_cast<TDADataType>(i);
    return std::nullopt;
}

bool DADataTypeIsWide(TDADataType type) {
    return type == TDADataType::datWideString || type == TDADataType::datWideMemo ||
           type == TDADataType::datXml || type == TDADataType::datFixedWideChar;
}

bool DADataTypeIs8Bit(TDADataType type) {
    return type == TDADataType::datString || type == TDADataType::datMemo ||
           type == TDADataType::datFixedChar;
}

namespace DAValueText {

// The finite test comes first because NaN compares false with both limits and would slip through
// to the date formatting.
std::string DateTime(double days) {
    // Beyond the years 1 to 9999 there is no date to show: give the number.
    // (2958466 is 10000-01-01.)
    if (!std::isfinite(days) || days < -693593.0 || days >= 2958466.0)
        return Float(days);
    return DateTimeToStr(days);
}

std::string Float(double v) {
    if (std::isnan(v))
        return "NAN";
    if (std::isinf(v))
        return v > 0 ? "INF" : "-INF";
    char text[64];
    std::snprintf(text, sizeof text, "%.15G", v);
    // "1E+20" reads "1E20", "1E-05" reads "1E-5".
    std::string s = text;
    const size_t e = s.find('E');
    if (e != std::string::npos) {
        std::string mantissa = s.substr(0, e);
        std::string exponent = s.substr(e + 1);
        std::string sign;
        if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
            if (exponent[0] == '-')
                sign = "-";
            exponent.erase(0, 1);
        }
        while (exponent.size() > 1 && exponent[0] == '0')
            exponent.erase(0, 1);
        s = mantissa + "E" + sign + exponent;
    }
    return s;
}

std::string Currency(int64_t scaled) {
    const bool negative = scaled < 0;
    // Negating in unsigned arithmetic keeps the lowest int64_t defined, whose magnitude does not
    // fit the signed type.
    const uint64_t magnitude =
        negative ? ~static_cast<uint64_t>(scaled) + 1 : static_cast<uint64_t>(scaled);
    std::string s = std::to_string(magnitude / 10000);
    unsigned frac = static_cast<unsigned>(magnitude % 10000);
    // The zero padding keeps the fraction's place value: 10050 leaves 50, padded to "0050" and
    // trimmed to "005", giving "1.005". A whole amount gets no point.
    if (frac != 0) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04u", frac);
        std::string f = digits;
        while (!f.empty() && f.back() == '0')
            f.pop_back();
        s += "." + f;
    }
    return negative ? "-" + s : s;
}

std::string Decimal(std::string_view wire) {
    if (wire.size() != 16)
        return {};
    // Bytes 0 to 11 are the magnitude, least significant first, so the loop runs from the top
    // down. 96 bits need the 128-bit type.
    unsigned __int128 magnitude = 0;
    for (int i = 11; i >= 0; --i)
        magnitude = (magnitude << 8) | static_cast<unsigned char>(wire[static_cast<size_t>(i)]);
    uint32_t flags = 0;
    for (int i = 15; i >= 12; --i)
        flags = (flags << 8) | static_cast<unsigned char>(wire[static_cast<size_t>(i)]);
    unsigned scale = (flags >> 16) & 0xFF;
    const bool negative = (flags & 0x80000000u) != 0;
    std::string digits;
    // Runs at least once so that a zero magnitude still gives "0".
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    if (scale > 0) {
        // Pads so that a digit stands before the point: magnitude 5 with scale 2 becomes "005",
        // then "0.05".
        if (digits.size() <= scale)
            digits.insert(0, scale - digits.size() + 1, '0');
        // Characters, not C strings: GCC 12 warns of an impossible overlap there (-Wrestrict).
        digits.insert(digits.size() - scale, 1, '.');
        // The point stops this loop, so zeros of the whole part survive: 1500 with scale 3 goes
        // from "1.500" to "1.5", and 1500 with scale 0 never gets here.
        while (digits.back() == '0')
            digits.pop_back();
        if (digits.back() == '.')
            digits.pop_back();
    }
    // A zero with the sign bit set is shown without a minus.
    if (negative && digits != "0")
        digits.insert(0, 1, '-');
    return digits;
}

std::string Guid(std::string_view text) {
    std::string s = "{";
    for (char c : text)
        s.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    s.push_back('}');
    return s;
}

} // namespace DAValueText

const TDAFieldDef& TDAField::Def() const {
    return FTable->FFields.at(FIndex);
}

// The reference points into the table's cell storage; Close or a new load invalidates it, so copy
// the value to keep it longer.
const TDAValue& TDAField::Value() const {
    return FTable->CurrentCell(FIndex);
}

bool TDAField::IsNull() const {
    return std::holds_alternative<std::monostate>(Value());
}

std::string TDAField::AsString() const {
    const TDAValue& v = Value();
    const TDADataType type = DataType();
    if (std::holds_alternative<std::monostate>(v))
        return {};
    if (const auto* wide = std::get_if<std::u16string>(&v))
        return TTextCodec::Utf16ToAnsi(*wide);
    if (const auto* bytes = std::get_if<std::string>(&v)) {
        if (DADataTypeIs8Bit(type)) {
            // ASCII bytes read the same either way, and bytes not taken as UTF-8 already count as
            // ANSI, so both are returned unconverted.
            if (IsAscii(*bytes) || !TextAsUtf8(*bytes, FTable->StringEncoding))
                return *bytes;
            return TTextCodec::Utf8ToAnsi(*bytes);
        }
        if (type == TDADataType::datGuid)
            return DAValueText::Guid(*bytes);
        if (type == TDADataType::datDecimal)
            return DAValueText::Decimal(*bytes);
        return *bytes; // Blob, Cursor: the raw bytes
    }
    if (const auto* i = std::get_if<int64_t>(&v)) {
        if (type == TDADataType::datBoolean)
            return *i ? "True" : "False";
        if (type == TDADataType::datCurrency)
            return DAValueText::Currency(*i);
        return std::to_string(*i);
    }
    if (const auto* u = std::get_if<uint64_t>(&v))
        return std::to_string(*u);
    // The other alternatives have returned by now, so the variant must hold a double; a new
    // alternative in TDAValue needs its own branch above.
    const double d = std::get<double>(v);
    if (type == TDADataType::datDateTime)
        return DAValueText::DateTime(d);
    return DAValueText::Float(d);
}

std::u16string TDAField::AsWideString() const {
    const TDAValue& v = Value();
    if (const auto* wide = std::get_if<std::u16string>(&v))
        return *wide;
    // 8-bit text is converted straight from its stored bytes. Going through AsString would lose
    // UTF-8 characters that the ANSI code page lacks.
    if (const auto* bytes = std::get_if<std::string>(&v); bytes && DADataTypeIs8Bit(DataType())) {
        if (IsAscii(*bytes))
            return AsciiToUtf16(*bytes);
        if (TextAsUtf8(*bytes, FTable->StringEncoding))
            return TTextCodec::Utf8ToUtf16(*bytes);
        return TTextCodec::AnsiToUtf16(*bytes);
    }
    // NULL arrives here too and comes out empty, as AsString returns an empty string for it.
    const std::string text = AsString();
    return IsAscii(text) ? AsciiToUtf16(text) : TTextCodec::AnsiToUtf16(text);
}

void TDADataTable::Close() {
    FActive = false;
    FFields.clear();
    FCells.clear();
    // Clearing alone keeps the capacity, so this asks for the memory of a large answer to be
    // released.
    FCells.shrink_to_fit();
    FRowCount = 0;
    FRow = 0;
}

// With duplicate names the leftmost column wins.
int TDADataTable::FindField(std::string_view name) const {
    for (size_t i = 0; i < FFields.size(); ++i)
        if (TTextCodec::SameTextAscii(FFields[i].Name, name))
            return static_cast<int>(i);
    return -1;
}

// The returned field refers to this table by pointer and must not outlive it. After a reload its
// index may stand for another column, so look it up again.
TDAField TDADataTable::FieldByName(std::string_view name) const {
    const int index = FindField(name);
    if (index < 0)
        throw EDAFieldNotFound(std::string(name));
    return TDAField(*this, static_cast<size_t>(index));
}

const TDAValue& TDADataTable::CurrentCell(size_t column) const {
    if (!FActive)
        throw EDADataTableError("Cannot perform this operation on a closed dataset");
    if (FRow >= FRowCount)
        throw EDADataTableError("No current record");
    // Cells lie row after row: with 3 fields, row 2 and column 1 is cell 7.
    return FCells.at(FRow * FFields.size() + column);
}

// Closing first drops the old rows and leaves the table inactive while it fills. The capacity is
// just a reservation; more rows may be appended.
void TDADataTable::BeginLoad(std::vector<TDAFieldDef> fields, size_t rowCapacity) {
    Close();
    FFields = std::move(fields);
    FCells.reserve(rowCapacity * FFields.size());
}

// Fill the returned cells before the next call: growing the vector may move them and leave the
// pointer dangling. With no fields the row is still counted.
TDAValue* TDADataTable::AppendRow() {
    const size_t start = FCells.size();
    FCells.resize(start + FFields.size());
    ++FRowCount;
    return FCells.data() + start;
}

// Puts the cursor on the first row; with no rows loaded, Eof is true at once.
void TDADataTable::Open() {
    FActive = true;
    FRow = 0;
}
