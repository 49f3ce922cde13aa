/*
 * Converts tables between memory and the Bin2 byte stream. A stream is an 8-byte signature, a
 * 32-bit directory offset, the elements, and the directory that gives each element's kind, name
 * and offset. Reading starts from that directory: ReadDataset picks an element and ReadElement
 * walks it strictly forward through schema, field descriptors and rows, so a part of no interest
 * must still be read through. WriteStream lays the parts down in the same order and patches the
 * offsets in once they are known. Values carry no type of their own; the column type alone decides
 * their bytes, so ReadValue and WriteValue must change together.
 */
#include "platform/remoting/Bin2DataStreamer.h"

#include "platform/core/TextCodec.h"
#include "platform/remoting/ByteBuffer.h"
#include "platform/remoting/RemotingError.h"

#include <limits>
#include <map>

namespace {

constexpr std::string_view Signature = "DABIN200";
constexpr size_t HeaderSize = 12;

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Accepts the bare 36-character form, hex groups of 8-4-4-4-12 with dashes at 8, 13, 18 and 23.
// The form in braces has 38 characters and is refused.
bool IsGuidText(std::string_view s) {
    if (s.size() != 36)
        return false;
    for (size_t i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !IsHex(s[i]))
            return false;
    }
    return true;
}

// A text that is neither True nor False keeps the fallback, so an odd schema value leaves the
// field's flag as it was.
bool ParseBool(const std::string& v, bool fallback) {
    if (TTextCodec::SameTextAscii(v, "True"))
        return true;
    if (TTextCodec::SameTextAscii(v, "False"))
        return false;
    return fallback;
}

// One schema item: its properties as text, by property name. A property sent as null is absent
// here, one sent empty is present with an empty value.
struct TSchemaField {
    std::map<std::string, std::string> Properties;
};

// Reads the schema block; returns the properties of each field, by field name.
std::vector<TSchemaField> ReadSchema(TByteReader& r) {
    std::vector<TSchemaField> fields;
    for (int section = 0; section < 2; ++section) { // fields, then parameters
        const int32_t count = r.ReadI32();
        const int32_t perItem = r.ReadI32();
        // Both counts are checked singly before they are multiplied, since two negative counts
        // would give a positive product: -2 times -3 is 6.
        r.CheckCount(count, 0, "schema item count");
        r.CheckCount(perItem, 0, "schema property count");
        // Each property pair takes at least 8 bytes.
        const int64_t pairs = static_cast<int64_t>(count) * perItem;
        r.CheckCount(pairs, 8, "schema size");
        // Items without properties take no bytes; their count alone must not make us loop.
        if (perItem == 0)
            continue;
        for (int32_t i = 0; i < count; ++i) {
            TSchemaField field;
            for (int32_t p = 0; p < perItem; ++p) {
                std::string name(r.ReadStr8());
                const int32_t length = r.ReadI32();
                std::string value;
                if (length == -1) {
                    // A null property value: nothing follows.
                } else if (length < 0) {
                    throw EROFormatError("negative schema value length");
                } else {
                    value.assign(r.ReadBytes(static_cast<size_t>(length)));
                }
                // Length 0 stores an empty string, -1 stores nothing. If a name comes twice in one
                // item, the later value wins.
                if (length != -1)
                    field.Properties[name] = std::move(value);
            }
            // Parameters are parsed only to move the reader past them; what follows the schema is
            // found by reading on from here.
            if (section == 0)
                fields.push_back(std::move(field));
        }
    }
    return fields;
}

// Copies the metadata of the first schema item named like def and stops there; without a match def
// stays as it is. Only the flags and the label are taken over. DataType and Size keep the
// descriptor's values, because the row bytes were laid out by the descriptor, and the schema's own
// texts for them stay readable in Properties.
void ApplySchema(TDAFieldDef& def, const std::vector<TSchemaField>& schema) {
    for (const auto& field : schema) {
        auto name = field.Properties.find("Name");
        if (name == field.Properties.end() || !TTextCodec::SameTextAscii(name->second, def.Name))
            continue;
        def.Properties = field.Properties;
        // Searches linearly because the names are compared with SameTextAscii, not by the map's
        // exact order. Null means the schema says nothing on this point, and def keeps its value.
        auto get = [&](const char* key) -> const std::string* {
            for (const auto& [k, v] : field.Properties)
                if (TTextCodec::SameTextAscii(k, key))
                    return &v;
            return nullptr;
        };
        if (const auto* v = get("Required"))
            def.Required = ParseBool(*v, def.Required);
        if (const auto* v = get("InPrimaryKey"))
            def.InPrimaryKey = ParseBool(*v, def.InPrimaryKey);
        if (const auto* v = get("ReadOnly"))
            def.ReadOnly = ParseBool(*v, def.ReadOnly);
        if (const auto* v = get("LogChanges"))
            def.LogChanges = ParseBool(*v, def.LogChanges);
        if (const auto* v = get("DisplayLabel"))
            def.DisplayLabel = *v;
        return;
    }
}

// Reads one non-null value and returns the variant alternative that WriteValue expects for the
// same type, so a value read can be written again. A wrong type here would take the wrong number
// of bytes and shift every later value of the stream.
TDAValue ReadValue(TByteReader& r, TDADataType type) {
    using T = TDADataType;
    switch (type) {
    case T::datString:
    case T::datMemo:
    case T::datFixedChar:
    case T::datBlob:
    case T::datCursor:
        return std::string(r.ReadStr8());
    case T::datDateTime:
    case T::datFloat:
        return r.ReadF64();
    case T::datSingleFloat:
        return static_cast<double>(r.ReadF32());
    // Currency is handed on as the raw 64-bit integer of the stream; no scaling is applied here.
    case T::datCurrency:
    case T::datLargeInt:
    case T::datLargeAutoInc:
        return r.ReadI64();
    case T::datAutoInc:
    case T::datInteger:
        return static_cast<int64_t>(r.ReadI32());
    case T::datBoolean:
        // Any byte other than zero counts as true and becomes exactly 1.
        return static_cast<int64_t>(r.ReadU8() != 0 ? 1 : 0);
    case T::datWideString:
    case T::datWideMemo:
    case T::datXml:
    case T::datFixedWideChar: {
        // The length counts bytes here, two per UTF-16 unit.
        const std::string_view bytes = r.ReadStr8();
        if (bytes.size() % 2 != 0)
            throw EROFormatError("wide string with an odd byte length");
        std::u16string text(bytes.size() / 2, u'\0');
        // Low byte first: the bytes 2D 4E give 0x4E2D. The casts to uint8_t keep a byte from 0x80
        // up from being sign-extended and spilling ones into the other half.
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                            (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
        return text;
    }
    case T::datByte:
        return static_cast<uint64_t>(r.ReadU8());
    case T::datShortInt:
        // The step through int8_t restores the sign: byte 0xFF becomes -1, where a direct widening
        // would give 255.
        return static_cast<int64_t>(static_cast<int8_t>(r.ReadU8()));
    case T::datWord:
        return static_cast<uint64_t>(r.ReadU16());
    case T::datSmallInt:
        return static_cast<int64_t>(r.ReadI16());
    case T::datCardinal:
        return static_cast<uint64_t>(r.ReadU32());
    case T::datLargeUInt:
        return r.ReadU64();
    case T::datGuid: {
        const std::string_view text = r.ReadBytes(36);
        if (!IsGuidText(text))
            throw EROFormatError("malformed GUID value");
        return std::string(text);
    }
    // Sixteen raw bytes without a length before them, kept uninterpreted.
    case T::datDecimal:
        return std::string(r.ReadBytes(16));
    case T::datUnknown:
        break;
    }
    throw EROFormatError("unsupported data type " + std::to_string(static_cast<int>(type)));
}

// Must be asked before a byte from the stream is cast to TDADataType; code 0 and codes from
// DADataTypeCount up are refused.
bool IsKnownType(uint8_t code) {
    return code >= 1 && code < DADataTypeCount;
}

[[noreturn]] void ThrowTypeMismatch() {
    throw EROFormatError("value does not match its column type");
}

// The value as the alternative its column type writes, or a format error.
template <class Alternative> const Alternative& Held(const TDAValue& value) {
    // A null (monostate) would fail here too, but WriteStream marks nulls in the row's bitmap and
    // never passes them on.
    if (const auto* held = std::get_if<Alternative>(&value))
        return *held;
    ThrowTypeMismatch();
}

// The counterpart of ReadValue: the column type, not the alternative held, decides how many bytes
// go out. A value whose alternative does not suit the type ends in a format error.
void WriteValue(TByteWriter& w, TDADataType type, const TDAValue& value) {
    using T = TDADataType;
    // Takes either signedness, because ReadValue returns uint64_t for the unsigned types and
    // int64_t for the others. The bits survive the detour: the largest uint64_t passes through as
    // -1 and is cast back to itself for datLargeUInt.
    auto integer = [&]() -> int64_t {
        if (const auto* u = std::get_if<uint64_t>(&value))
            return static_cast<int64_t>(*u);
        return Held<int64_t>(value);
    };
    auto real = [&]() -> double { return Held<double>(value); };
    auto bytes = [&]() -> const std::string& { return Held<std::string>(value); };
    switch (type) {
    case T::datString:
    case T::datMemo:
    case T::datFixedChar:
    case T::datBlob:
    case T::datCursor:
        w.WriteStr8(bytes());
        return;
    case T::datDateTime:
    case T::datFloat:
        w.WriteF64(real());
        return;
    case T::datSingleFloat:
        w.WriteF32(static_cast<float>(real()));
        return;
    case T::datCurrency:
    case T::datLargeInt:
    case T::datLargeAutoInc:
        w.WriteI64(integer());
        return;
    case T::datAutoInc:
    case T::datInteger:
        w.WriteI32(static_cast<int32_t>(integer()));
        return;
    case T::datBoolean:
        w.WriteU8(integer() != 0 ? 1 : 0);
        return;
    case T::datWideString:
    case T::datWideMemo:
    case T::datXml:
    case T::datFixedWideChar: {
        const auto* text = &Held<std::u16string>(value);
        // The length goes out as a 32-bit count of bytes, so at most 1073741823 units fit: twice
        // that is 2147483646, just within int32_t.
        if (text->size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2))
            throw EROFormatError("string too long for the format");
        w.WriteI32(static_cast<int32_t>(text->size() * 2));
        for (char16_t c : *text)
            w.WriteU16(c);
        return;
    }
    // Signed and unsigned share the same byte: -1 goes out as 255, and only the column type tells
    // ReadValue to turn it back into -1.
    case T::datByte:
    case T::datShortInt:
        w.WriteU8(static_cast<uint8_t>(integer()));
        return;
    case T::datWord:
    case T::datSmallInt:
        w.WriteU16(static_cast<uint16_t>(integer()));
        return;
    case T::datCardinal:
        w.WriteU32(static_cast<uint32_t>(integer()));
        return;
    case T::datLargeUInt:
        w.WriteU64(static_cast<uint64_t>(integer()));
        return;
    case T::datGuid:
        // GUIDs and decimals are written without a length, as the reader takes a fixed 36 or 16
        // bytes. Any other size would shift everything after it, hence the checks before the bytes
        // go out.
        if (!IsGuidText(bytes()))
            throw EROFormatError("a GUID value must have 36 characters");
        w.WriteBytes(bytes());
        return;
    case T::datDecimal:
        if (bytes().size() != 16)
            throw EROFormatError("a decimal value must have 16 bytes");
        w.WriteBytes(bytes());
        return;
    case T::datUnknown:
        break;
    }
    throw EROFormatError("unsupported data type");
}

// A null pointer writes length -1, which ReadSchema takes as no value; an empty string writes
// length 0 and is kept as a value.
void WriteProperty(TByteWriter& w, std::string_view name, const std::string* value) {
    w.WriteStr8(name);
    if (value)
        w.WriteStr8(*value);
    else
        w.WriteI32(-1);
}

} // namespace

// Lists the elements without reading them. Kinds are not judged here: deltas and unknown kinds are
// listed too, and it is for the caller to pick.
std::vector<TDABin2Element> TDABin2DataStreamer::ReadDirectory(std::string_view stream) const {
    TByteReader r(stream);
    if (stream.size() < HeaderSize || stream.substr(0, Signature.size()) != Signature)
        throw EROFormatError("not a Bin2 data stream");
    r.Seek(static_cast<int64_t>(Signature.size()));
    const int32_t directory = r.ReadI32();
    // An offset below 12 would point back into the signature or into the offset field itself.
    if (directory < static_cast<int32_t>(HeaderSize))
        throw EROFormatError("element directory offset outside the stream");
    r.Seek(directory);
    const int32_t count = r.ReadI32();
    // Each entry takes at least 12 bytes: kind, name length, offset.
    r.CheckCount(count, 12, "element count");
    std::vector<TDABin2Element> elements;
    elements.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        TDABin2Element e;
        e.Kind = r.ReadI32();
        e.Name.assign(r.ReadStr8());
        e.Offset = r.ReadI32();
        // An element must start after the header and before the stream's end, so that at least its
        // schema flag is there to read.
        if (e.Offset < static_cast<int32_t>(HeaderSize) ||
            static_cast<size_t>(e.Offset) >= stream.size())
            throw EROFormatError("element offset outside the stream");
        elements.push_back(std::move(e));
    }
    return elements;
}

// Finds the element to load. Names matter only when the stream does not hold exactly one table;
// then the first match with table.LogicalName wins, and no match is an error.
void TDABin2DataStreamer::ReadDataset(std::string_view stream, TDADataTable& table,
                                      bool applySchema) const {
    const auto elements = ReadDirectory(stream);
    const TDABin2Element* chosen = nullptr;
    size_t datasets = 0;
    // Leaves chosen on the last table seen, which is right only if there is one; otherwise the
    // search by name below starts afresh. The pointer refers into elements, which must therefore
    // live until ReadElement is called.
    for (const auto& e : elements)
        if (e.Kind == TDABin2Element::ekDataset) {
            ++datasets;
            chosen = &e;
        }
    if (datasets != 1) {
        chosen = nullptr;
        for (const auto& e : elements)
            if (e.Kind == TDABin2Element::ekDataset &&
                TTextCodec::SameTextAscii(e.Name, table.LogicalName)) {
                chosen = &e;
                break;
            }
    }
    if (!chosen)
        throw EROFormatError("the stream holds no table named " + table.LogicalName);
    ReadElement(stream, chosen->Offset, table, applySchema);
}

// Parses one element from its schema flag to its last row. Everything up to the row count is
// verified before BeginLoad, so an error there leaves the table untouched; an error in the rows
// closes it.
void TDABin2DataStreamer::ReadElement(std::string_view stream, int32_t offset, TDADataTable& table,
                                      bool applySchema) const {
    TByteReader r(stream);
    r.Seek(offset);
    const uint8_t hasSchema = r.ReadU8();
    if (hasSchema > 1)
        throw EROFormatError("bad schema flag");
    r.ReadI32(); // end of the schema; the schema is read through, so its end is not needed
    std::vector<TSchemaField> schema;
    // Read even when applySchema is false, since the row count comes right behind it.
    if (hasSchema)
        schema = ReadSchema(r);

    const int32_t rowCount = r.ReadI32();
    const int32_t fieldCount = r.ReadI32();
    // A descriptor takes at least 9 bytes: name length, type, size.
    r.CheckCount(fieldCount, 9, "field count");
    std::vector<TDAFieldDef> fields(static_cast<size_t>(fieldCount));
    for (auto& f : fields) {
        f.Name.assign(r.ReadStr8());
        const uint8_t code = r.ReadU8();
        if (!IsKnownType(code))
            throw EROFormatError("unsupported data type " + std::to_string(code));
        f.DataType = static_cast<TDADataType>(code);
        f.Size = r.ReadI32();
        if (hasSchema && applySchema)
            ApplySchema(f, schema);
    }

    // One bit per field, rounded up to whole bytes: 8 fields take 1 byte, 9 take 2.
    const size_t bitmapSize = (fields.size() + 7) / 8;
    // Without fields a row takes no bytes, so the stream's length would set no bound to the
    // claimed row count.
    if (fields.empty() && rowCount != 0)
        throw EROFormatError("rows without fields");
    const size_t rows = r.CheckCount(rowCount, bitmapSize, "row count");
    // Dividing avoids a product that could overflow. With the default limit of 4000000 and 1500000
    // rows the quotient is 2: two fields pass (3000000 cells), three are refused (4500000).
    if (rows > 0 && fields.size() > MaxCells / rows)
        throw EROFormatError("table too large");

    const size_t columns = fields.size();
    // The types are copied out first, because fields is moved into the table by BeginLoad and must
    // not be used after it.
    std::vector<TDADataType> types(columns);
    for (size_t c = 0; c < columns; ++c)
        types[c] = fields[c].DataType;
    table.BeginLoad(std::move(fields), rows);
    try {
        for (size_t row = 0; row < rows; ++row) {
            const std::string_view bitmap = r.ReadBytes(bitmapSize);
            TDAValue* cells = table.AppendRow();
            for (size_t c = 0; c < columns; ++c) {
                // Bit set: the field is NULL and has no bytes.
                if (static_cast<uint8_t>(bitmap[c / 8]) & (1u << (c % 8)))
                    continue;
                cells[c] = ReadValue(r, types[c]);
            }
        }
    } catch (...) {
        // No half-filled table is left open; the caller still gets the original error.
        table.Close();
        throw;
    }
    table.Open();
}

// Builds the stream in one pass. Sizes and offsets not yet known are written as 0 and patched
// later. An error throws before anything is returned, so no partial stream gets out.
std::string TDABin2DataStreamer::WriteStream(const std::vector<TDABin2Dataset>& datasets) {
    TByteWriter w;
    w.WriteBytes(Signature);
    w.WriteI32(0); // directory offset, patched below
    std::vector<int32_t> offsets;
    for (const auto& ds : datasets) {
        // Taken before the schema flag is written, since ReadElement starts at that flag.
        offsets.push_back(static_cast<int32_t>(w.Size()));
        w.WriteU8(ds.IncludeSchema ? 1 : 0);
        const size_t endOfSchema = w.Size();
        w.WriteI32(0);
        if (ds.IncludeSchema) {
            w.WriteI32(static_cast<int32_t>(ds.Fields.size()));
            // Must equal the number of WriteProperty calls for each field below: six fixed ones
            // plus the extras, so 8 with two extra names. A new fixed property needs this 6
            // raised, or the reader loses its place.
            w.WriteI32(static_cast<int32_t>(6 + ds.ExtraProperties.size()));
            for (const auto& f : ds.Fields) {
                const std::string type(DADataTypeName(f.DataType));
                const std::string size = std::to_string(f.Size);
                const std::string yes = "True", no = "False";
                WriteProperty(w, "Name", &f.Name);
                WriteProperty(w, "DataType", &type);
                WriteProperty(w, "Size", &size);
                WriteProperty(w, "Required", f.Required ? &yes : &no);
                WriteProperty(w, "InPrimaryKey", f.InPrimaryKey ? &yes : &no);
                WriteProperty(w, "LogChanges", f.LogChanges ? &yes : &no);
                for (const auto& name : ds.ExtraProperties) {
                    // A missing property is still written, as null, because every field must have
                    // the same number of pairs.
                    auto it = f.Properties.find(name);
                    WriteProperty(w, name, it == f.Properties.end() ? nullptr : &it->second);
                }
            }
            // The empty parameter section, item count and property count, cannot be left out:
            // ReadSchema always reads two sections.
            w.WriteI32(0); // parameters
            w.WriteI32(0);
            w.PatchI32(endOfSchema, static_cast<int32_t>(w.Size()));
        }
        w.WriteI32(static_cast<int32_t>(ds.Rows.size()));
        w.WriteI32(static_cast<int32_t>(ds.Fields.size()));
        for (const auto& f : ds.Fields) {
            w.WriteStr8(f.Name);
            w.WriteU8(static_cast<uint8_t>(f.DataType));
            w.WriteI32(f.Size);
        }
        const size_t bitmapSize = (ds.Fields.size() + 7) / 8;
        for (const auto& row : ds.Rows) {
            // Rows have no separators; one value more or less would make the reader take the next
            // row's bytes for this one's.
            if (row.size() != ds.Fields.size())
                throw EROFormatError("row with the wrong number of values");
            std::string bitmap(bitmapSize, '\0');
            // The bit order ReadElement tests: column 10 is bit 2 of byte 1, mask 4. A null sets
            // its bit and writes no value bytes.
            for (size_t c = 0; c < row.size(); ++c)
                if (std::holds_alternative<std::monostate>(row[c]))
                    bitmap[c / 8] = static_cast<char>(bitmap[c / 8] | (1 << (c % 8)));
            w.WriteBytes(bitmap);
            for (size_t c = 0; c < row.size(); ++c)
                if (!std::holds_alternative<std::monostate>(row[c]))
                    WriteValue(w, ds.Fields[c].DataType, row[c]);
        }
    }
    // Offset 8 is the slot right behind the signature; the directory starts here, after the last
    // element.
    w.PatchI32(8, static_cast<int32_t>(w.Size()));
    w.WriteI32(static_cast<int32_t>(datasets.size()));
    for (size_t i = 0; i < datasets.size(); ++i) {
        w.WriteI32(TDABin2Element::ekDataset);
        w.WriteStr8(datasets[i].Name);
        w.WriteI32(offsets[i]);
    }
    return w.Take();
}
