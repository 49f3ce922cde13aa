/*
 * Tests the DABIN200 table stream in both directions: against golden bytes from a hex fixture,
 * against streams assembled by hand, and by reading back what the writer produced. Helpers in the
 * unnamed namespace build the bytes and the sample table; GoldenStream cuts the stream out of a
 * whole response message. Many failure tests overwrite a few bytes at fixed offsets of that golden
 * stream, so the offsets, SampleDataset and the fixture must change together. The tests build
 * their own tables; what they share is the ANSI code page, set before each of them.
 */
#include "HexFixture.h"

#include "platform/core/TextCodec.h"
#include "platform/remoting/Bin2DataStreamer.h"
#include "platform/remoting/BinMessage.h"
#include "platform/remoting/RemotingError.h"

#include <QtTest>

#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(std::string)

namespace {

// Little-endian, as the stream stores its 32-bit numbers: I32(625) gives 71 02 00 00. Shifting an
// unsigned value brings negative numbers out in two's complement, I32(-2) as FE FF FF FF.
std::string I32(int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return s;
}

// A 4-byte length in front of the bytes, with no terminator: Str8("F0") is 02 00 00 00 46 30.
std::string Str8(const std::string& s) {
    return I32(static_cast<int32_t>(s.size())) + s;
}

// Byte-valued columns F0, F1 ... without a schema, assembled field by field after the format:
// each row is a null bitmap of bitmapBytes bytes (bit c of byte c / 8 set for a NULL), then one
// byte for each value that is not NULL (-1 in rows).
std::string HandBuiltByteTable(int fields, int bitmapBytes,
                               const std::vector<std::vector<int>>& rows) {
    // The four zero bytes hold the place of the directory offset, which is known only once all
    // rows are appended; the replace at position 8 fills it in.
    std::string s = "DABIN200" + I32(0);
    s += '\0';
    s += I32(0);
    s += I32(static_cast<int32_t>(rows.size())) + I32(fields);
    // Each column descriptor is the name, a one-byte type code and a 4-byte size. 0x0E has to be
    // the code of datByte, or the comparison with the writer in nullBitmapOfWholeBytes fails.
    for (int c = 0; c < fields; ++c)
        s += Str8("F" + std::to_string(c)) + '\x0e' + I32(0);
    for (const auto& row : rows) {
        std::string bitmap(static_cast<size_t>(bitmapBytes), '\0'), values;
        for (int c = 0; c < fields; ++c) {
            // Column 9, for instance, falls on bit 1 of bitmap byte 1, so a NULL there sets 0x02.
            // A NULL adds nothing to values, and the next value moves up into its place.
            if (row[static_cast<size_t>(c)] < 0)
                bitmap[static_cast<size_t>(c / 8)] |= static_cast<char>(1 << (c % 8));
            else
                values += static_cast<char>(row[static_cast<size_t>(c)]);
        }
        s += bitmap + values;
    }
    const std::string directory = I32(static_cast<int32_t>(s.size()));
    s.replace(8, 4, directory);
    // One directory entry: element count 1, a zero number, the table name and the offset of its
    // data, 12, just past the signature and the directory offset.
    s += I32(1) + I32(0) + Str8("SQLResult") + I32(12);
    return s;
}

TDAFieldDef Field(std::string name, TDADataType type, int32_t size = 0) {
    TDAFieldDef f;
    f.Name = std::move(name);
    f.DataType = type;
    f.Size = size;
    return f;
}

// The table of the worked example: CODE, NAME, CITY, NOTE with one row.
TDABin2Dataset SampleDataset() {
    // Name and IncludeSchema keep their defaults. writerReproducesGoldenStream compares the result
    // byte for byte with the fixture, so a change here also needs a new fixture and new offsets in
    // the malformed-stream tests.
    TDABin2Dataset ds;
    ds.Fields = {
        Field("CODE", TDADataType::datString, 10), Field("NAME", TDADataType::datWideString, 50),
        Field("CITY", TDADataType::datString, 30), Field("NOTE", TDADataType::datWideString, 100)};
    ds.Fields[0].Required = true;
    ds.Fields[0].InPrimaryKey = true;
    ds.Rows = {{std::string("A1"), std::u16string(u"Zo\u00eb"), std::string("Oslo"),
                std::u16string(u"ok")}};
    return ds;
}

// The stream starts at 0x48 = 72 in the response: 28 header bytes, 39 for the two names with their
// lengths, 1 for the assigned flag and 4 for the length. Of its 650 bytes the last 25 are the
// directory.
std::string GoldenStream() {
    return LoadHexFixture("response-one-row.hex").substr(0x48, 650);
}

void Read(const std::string& stream, TDADataTable& table, bool applySchema = true) {
    TDABin2DataStreamer().ReadDataset(stream, table, applySchema);
}

} // namespace

// Qt Test runs the private slots, apart from init, as tests. A slot whose name ends in _data only
// fills the rows for the slot without that ending, which then runs once for each row and picks up
// the values with QFETCH.
class TestBin2DataStreamer : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row. AsString on a wide column converts to the ANSI code
    // page, so results such as "Zo?" depend on this setting.
    void init() { TTextCodec::SetAnsiCodePage("GBK"); }

    void goldenResponseDecodesToTable_data() {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("plain") << "response-one-row.hex";
        QTest::newRow("compressed") << "response-one-row-compressed.hex";
    }
    void goldenResponseDecodesToTable() {
        QFETCH(QString, fixture);
        const std::string message = LoadHexFixture(fixture.toLatin1().constData());
        // ReadResponse gets past the header and the two names, inflating the body if needed, so
        // both rows must yield the same table stream here.
        const TROValue result =
            TROBinMessage().ReadResponse(message)->ReadValue(TROParamType::ptBinary);
        TDADataTable table;
        table.LogicalName = "DynamicDataset"; // the stream's one table is SQLResult
        Read(result.Bytes, table);

        QVERIFY(table.Active());
        QCOMPARE(table.RecordCount(), 1);
        QCOMPARE(table.RecNo(), 0);
        QCOMPARE(table.FieldCount(), size_t(4));
        const char* names[] = {"CODE", "NAME", "CITY", "NOTE"};
        const TDADataType types[] = {TDADataType::datString, TDADataType::datWideString,
                                     TDADataType::datString, TDADataType::datWideString};
        const int32_t sizes[] = {10, 50, 30, 100};
        for (size_t i = 0; i < 4; ++i) {
            QCOMPARE(table.FieldDef(i).Name, std::string(names[i]));
            QCOMPARE(table.FieldDef(i).DataType, types[i]);
            QCOMPARE(table.FieldDef(i).Size, sizes[i]);
            QCOMPARE(table.FieldDef(i).Required, i == 0);
            QCOMPARE(table.FieldDef(i).InPrimaryKey, i == 0);
            QVERIFY(table.FieldDef(i).LogChanges);
            QVERIFY(!table.FieldByName(names[i]).IsNull());
        }
        QCOMPARE(table.FieldByName("CODE").AsString(), std::string("A1"));
        QCOMPARE(table.FieldByName("NAME").AsWideString(), std::u16string(u"Zo\u00eb"));
        // GBK has no e with diaeresis.
        QCOMPARE(table.FieldByName("NAME").AsString(), std::string("Zo?"));
        QCOMPARE(table.FieldByName("city").AsString(), std::string("Oslo"));
        QCOMPARE(table.FieldByName("NOTE").AsWideString(), std::u16string(u"ok"));
    }

    void writerReproducesGoldenStream() {
        // Compared as hex text, so that a mismatch prints readable bytes.
        QCOMPARE(Hex(TDABin2DataStreamer::WriteStream({SampleDataset()})), Hex(GoldenStream()));
    }

    void nullValueTakesNoBytes() {
        TDABin2Dataset ds = SampleDataset();
        // CITY held "Oslo", which took a 4-byte length and 4 characters. As NULL it loses both,
        // hence 8 bytes less.
        ds.Rows[0][2] = std::monostate();
        const std::string stream = TDABin2DataStreamer::WriteStream({ds});
        const std::string golden = GoldenStream();
        QCOMPARE(stream.size(), golden.size() - 8);
        // The directory moves up with the shorter row: 0x271 - 8 = 0x269, stored little-endian.
        QCOMPARE(Hex(stream.substr(8, 4)), std::string("69 02 00 00"));
        // 0x250 is the bitmap byte of the only row; CITY is column 2, so its bit is 1 << 2 = 0x04.
        QCOMPARE(static_cast<uint8_t>(stream[0x250]), uint8_t(0x04));
        TDADataTable table;
        Read(stream, table);
        // A NULL reads as an empty string, so IsNull is what tells the two apart. NOTE comes after
        // the NULL and reads correctly only if the reader consumed no bytes for CITY.
        QVERIFY(table.FieldByName("CITY").IsNull());
        QCOMPARE(table.FieldByName("CITY").AsString(), std::string());
        QCOMPARE(table.FieldByName("CITY").AsWideString(), std::u16string());
        QCOMPARE(table.FieldByName("NOTE").AsString(), std::string("ok"));
    }

    void schemaOnAndOff_data() {
        QTest::addColumn<bool>("writeSchema");
        QTest::addColumn<bool>("applySchema");
        QTest::newRow("schema written and applied") << true << true;
        QTest::newRow("schema written, not applied") << true << false;
        QTest::newRow("no schema") << false << true;
    }
    void schemaOnAndOff() {
        QFETCH(bool, writeSchema);
        QFETCH(bool, applySchema);
        TDABin2Dataset ds = SampleDataset();
        ds.IncludeSchema = writeSchema;
        const std::string stream = TDABin2DataStreamer::WriteStream({ds});
        if (!writeSchema) {
            // Flag 0 and end-of-schema 0, then the row block straight away.
            QCOMPARE(Hex(stream.substr(12, 9)), std::string("00 00 00 00 00 01 00 00 00"));
            // The row count sits at 0x214 with a schema and at 0x11 without, so leaving the schema
            // out saves the 515 bytes between.
            QCOMPARE(stream.size(), GoldenStream().size() - (0x214 - 0x11));
        }
        TDADataTable table;
        Read(stream, table, applySchema);
        QCOMPARE(table.RecordCount(), 1);
        QCOMPARE(table.FieldCount(), size_t(4));
        QCOMPARE(table.FieldDef(0).Required, writeSchema && applySchema);
        QCOMPARE(table.FieldDef(1).Size, 50); // sizes come with the descriptors
        QCOMPARE(table.FieldByName("NAME").AsWideString(), std::u16string(u"Zo\u00eb"));
    }

    void schemaPropertiesByNameWithNullsAndUnknowns() {
        TDABin2Dataset ds = SampleDataset();
        ds.ExtraProperties = {"DisplayLabel", "ReadOnly", "Vendor.Custom"};
        ds.Fields[1].Properties = {{"DisplayLabel", "\xe5\x90\x8d"}, {"ReadOnly", "True"}};
        ds.Fields[2].Properties = {{"Vendor.Custom", "x"}};
        TDADataTable table;
        Read(TDABin2DataStreamer::WriteStream({ds}), table);
        QCOMPARE(table.FieldDef(1).DisplayLabel, std::string("\xe5\x90\x8d"));
        QVERIFY(table.FieldDef(1).ReadOnly);
        QVERIFY(!table.FieldDef(0).ReadOnly);
        QCOMPARE(table.FieldDef(2).Properties.at("Vendor.Custom"), std::string("x"));
        // A null value (length -1) is a missing property.
        QCOMPARE(table.FieldDef(0).Properties.count("DisplayLabel"), size_t(0));
    }

    void everyTypeRoundTrips() {
        using T = TDADataType;
        TDABin2Dataset ds;
        ds.Name = "AllTypes";
        std::vector<TDAValue> typical, extreme, nulls;
        // Adds one column and its value in each of the three rows, which keeps the column list and
        // the rows in step. emplace_back() without an argument makes the NULL.
        auto add = [&](T type, TDAValue a, TDAValue b) {
            ds.Fields.push_back(Field(std::string(DADataTypeName(type)).substr(3), type, 8));
            typical.push_back(std::move(a));
            extreme.push_back(std::move(b));
            nulls.emplace_back();
        };
        // A decimal is passed as its raw 16 bytes. 0x30 * 256 + 0x39 = 12345, which with scale 2
        // and the sign set stands for -123.45.
        std::string decimal(16, '\0');
        decimal[0] = '\x39';
        decimal[1] = '\x30';  // 12345
        decimal[14] = '\x02'; // scale 2
        decimal[15] = '\x80'; // negative
        add(T::datString, std::string("abc"), std::string());
        add(T::datDateTime, 46376.5, -1.25);
        add(T::datFloat, 3.141592653589793, -std::numeric_limits<double>::max());
        add(T::datCurrency, int64_t(123456), std::numeric_limits<int64_t>::min());
        add(T::datAutoInc, int64_t(1), int64_t(std::numeric_limits<int32_t>::min()));
        add(T::datInteger, int64_t(-42), int64_t(std::numeric_limits<int32_t>::max()));
        add(T::datLargeInt, int64_t(1) << 40, std::numeric_limits<int64_t>::min());
        add(T::datBoolean, int64_t(1), int64_t(0));
        add(T::datMemo, std::string(5000, 'm'), std::string("\xd6\xd0", 2));
        add(T::datBlob, std::string("\0\x01\xff", 3), std::string());
        add(T::datWideString, std::u16string(u"\u4e2d\u6587"), std::u16string());
        add(T::datWideMemo, std::u16string(u"\U0001F600 memo"), std::u16string(u"x"));
        add(T::datLargeAutoInc, int64_t(7), std::numeric_limits<int64_t>::max());
        add(T::datByte, uint64_t(200), uint64_t(0));
        add(T::datShortInt, int64_t(-128), int64_t(127));
        add(T::datWord, uint64_t(65535), uint64_t(0));
        add(T::datSmallInt, int64_t(-32768), int64_t(32767));
        add(T::datCardinal, uint64_t(4294967295u), uint64_t(0));
        add(T::datLargeUInt, std::numeric_limits<uint64_t>::max(), uint64_t(0));
        add(T::datGuid, std::string("0f8fad5b-d9cb-469f-a165-70867728950e"),
            std::string("00000000-0000-0000-0000-000000000000"));
        add(T::datXml, std::u16string(u"<a/>"), std::u16string());
        add(T::datDecimal, decimal, std::string(16, '\0'));
        // 1.5 and -0.25 are exact even in a 32-bit float, so the strict comparison below holds
        // after narrowing; 0.1 would not survive it.
        add(T::datSingleFloat, 1.5, -0.25);
        add(T::datFixedChar, std::string("fixed"), std::string(" "));
        add(T::datFixedWideChar, std::u16string(u"w"), std::u16string(u"\u00e9"));
        add(T::datCursor, std::string("cursor"), std::string());
        // Fails when DADataTypeCount grows without a matching add() above; the calls cover 26
        // types.
        QCOMPARE(ds.Fields.size(), size_t(DADataTypeCount - 1));
        ds.Rows = {typical, extreme, nulls};

        for (bool schema : {true, false}) {
            ds.IncludeSchema = schema;
            TDADataTable table;
            Read(TDABin2DataStreamer::WriteStream({ds}), table);
            QCOMPARE(table.RecordCount(), 3);
            for (size_t row = 0; row < 3; ++row)
                for (size_t c = 0; c < ds.Fields.size(); ++c) {
                    QCOMPARE(table.FieldDef(c).DataType, ds.Fields[c].DataType);
                    if (!(table.Cell(row, c) == ds.Rows[row][c]))
                        QFAIL(qPrintable(QStringLiteral("row %1, column %2 differs")
                                             .arg(row)
                                             .arg(QString::fromStdString(ds.Fields[c].Name))));
                }
        }
    }

    void nullBitmapAcrossMoreThanEightColumns() {
        TDABin2Dataset ds;
        const size_t columns = 21; // three bitmap bytes, the last one partly used
        for (size_t c = 0; c < columns; ++c)
            ds.Fields.push_back(Field("C" + std::to_string(c), TDADataType::datInteger));
        // Row r leaves column c NULL when bit c of a pattern is set.
        const uint32_t patterns[] = {0, 0x1FFFFF, 0x155555, 0x0AAAAA, 0x000100, 0x100080, 0x0F00F0};
        // Apart from none and all, the patterns take the even columns, the odd ones, column 8
        // alone (first bit of the second byte), columns 7 and 20 (last bit of the first byte, last
        // column), and the runs 4 to 7 and 16 to 19.
        for (uint32_t pattern : patterns) {
            std::vector<TDAValue> row;
            for (size_t c = 0; c < columns; ++c) {
                // The thousands give the column and the rest depends on the row: pattern 0x000100
                // is 256, 256 % 97 = 62, so column 3 holds 3062. A reader that slipped by a column
                // would get the wrong thousand.
                if ((pattern >> c) & 1)
                    row.emplace_back();
                else
                    row.emplace_back(int64_t(c * 1000 + pattern % 97));
            }
            ds.Rows.push_back(row);
        }
        const std::string stream = TDABin2DataStreamer::WriteStream({ds});
        TDADataTable table;
        Read(stream, table);
        QCOMPARE(table.RecordCount(), int(std::size(patterns)));
        for (size_t r = 0; r < std::size(patterns); ++r, table.Next()) {
            QCOMPARE(table.RecNo(), int(r));
            for (size_t c = 0; c < columns; ++c) {
                const TDAField f = table.FieldByName("C" + std::to_string(c));
                QCOMPARE(f.IsNull(), bool((patterns[r] >> c) & 1));
                if (!f.IsNull())
                    QCOMPARE(f.AsString(), std::to_string(c * 1000 + patterns[r] % 97));
            }
        }
        QVERIFY(table.Eof());
    }

    // The bitmap has as many bytes as eight columns need, no spare byte when the field count
    // is a multiple of eight.
    void nullBitmapOfWholeBytes_data() {
        QTest::addColumn<int>("fields");
        QTest::addColumn<int>("bitmapBytes");
        QTest::newRow("7 columns") << 7 << 1;
        // 8 and 16 are the telling rows: fields / 8 + 1 would give 2 and 3 bytes, (fields + 7) / 8
        // gives the expected 1 and 2.
        QTest::newRow("8 columns") << 8 << 1;
        QTest::newRow("9 columns") << 9 << 2;
        QTest::newRow("16 columns") << 16 << 2;
        QTest::newRow("17 columns") << 17 << 3;
    }
    void nullBitmapOfWholeBytes() {
        QFETCH(int, fields);
        QFETCH(int, bitmapBytes);
        // No NULLs, all NULL, every other one, the last alone, the first alone.
        std::vector<std::vector<int>> rows(5, std::vector<int>(static_cast<size_t>(fields)));
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < fields; ++c) {
                const bool null = (r == 1) || (r == 2 && c % 2 == 1) ||
                                  (r == 3 && c == fields - 1) || (r == 4 && c == 0);
                // Values run from 1 to 177 (r = 4, c = 16), so they fit a byte and cannot be
                // mistaken for the -1 that marks a NULL.
                rows[size_t(r)][size_t(c)] = null ? -1 : (r * 40 + c + 1) & 0xFF;
            }
        const std::string stream = HandBuiltByteTable(fields, bitmapBytes, rows);

        TDABin2Dataset ds;
        ds.Name = "SQLResult";
        ds.IncludeSchema = false;
        for (int c = 0; c < fields; ++c)
            ds.Fields.push_back(Field("F" + std::to_string(c), TDADataType::datByte));
        for (const auto& row : rows) {
            std::vector<TDAValue> values;
            for (int v : row) {
                if (v < 0)
                    values.emplace_back();
                else
                    values.emplace_back(uint64_t(v));
            }
            ds.Rows.push_back(values);
        }
        // The hand-built stream is checked against the writer and is then what the reader gets, so
        // a mistake shared by writer and reader cannot cancel itself out.
        QCOMPARE(Hex(TDABin2DataStreamer::WriteStream({ds})), Hex(stream));

        TDADataTable table;
        Read(stream, table);
        QCOMPARE(table.RecordCount(), 5);
        for (size_t r = 0; r < rows.size(); ++r, table.Next())
            for (int c = 0; c < fields; ++c) {
                const TDAField f = table.FieldByName("F" + std::to_string(c));
                const int expected = rows[r][size_t(c)];
                QCOMPARE(f.IsNull(), expected < 0);
                if (expected >= 0)
                    QCOMPARE(f.AsString(), std::to_string(expected));
            }
        QVERIFY(table.Eof());
    }

    void unusedBitmapBitsAreIgnored() {
        TDABin2Dataset ds;
        ds.IncludeSchema = false;
        ds.Fields = {Field("A", TDADataType::datByte)};
        ds.Rows = {{uint64_t(9)}};
        std::string stream = TDABin2DataStreamer::WriteStream({ds});
        const size_t bitmap = stream.find('\x09') - 1;
        // The bitmap byte sits right in front of the value 9, the first 0x09 in this stream. 0xFE
        // sets bits 1 to 7, for columns that do not exist, and leaves bit 0, column A, as not
        // NULL.
        stream[bitmap] = '\xFE';
        TDADataTable table;
        Read(stream, table);
        QCOMPARE(table.FieldByName("A").AsString(), std::string("9"));
    }

    void emptyTables_data() {
        QTest::addColumn<bool>("schema");
        QTest::addColumn<int>("fields");
        QTest::newRow("schema, fields, no rows") << true << 3;
        QTest::newRow("no schema, fields, no rows") << false << 3;
        QTest::newRow("no fields at all") << true << 0;
    }
    void emptyTables() {
        QFETCH(bool, schema);
        QFETCH(int, fields);
        TDABin2Dataset ds;
        ds.IncludeSchema = schema;
        for (int i = 0; i < fields; ++i)
            ds.Fields.push_back(Field("F" + std::to_string(i), TDADataType::datWideString, 10));
        TDADataTable table;
        Read(TDABin2DataStreamer::WriteStream({ds}), table);
        QVERIFY(table.Active());
        QCOMPARE(table.RecordCount(), 0);
        QCOMPARE(table.RecNo(), -1);
        QVERIFY(table.Eof());
        QCOMPARE(table.FieldCount(), size_t(fields));
    }

    void tableChoice_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("expected"); // index of the table read, -1 for a failure
        QTest::newRow("one table, any name") << QStringList{"SQLResult"} << 0;
        // The lower-case spelling must match LogicalName "DynamicDataset". With several tables the
        // name decides; a single table is taken whatever its name.
        QTest::newRow("two, one named as the table") << QStringList{"A", "dynamicdataset"} << 1;
        QTest::newRow("two, none named as the table") << QStringList{"A", "B"} << -1;
    }
    void tableChoice() {
        QFETCH(QStringList, names);
        QFETCH(int, expected);
        std::vector<TDABin2Dataset> sets;
        for (int i = 0; i < names.size(); ++i) {
            TDABin2Dataset ds;
            ds.Name = names[i].toStdString();
            ds.Fields = {Field("N", TDADataType::datInteger)};
            ds.Rows = {{int64_t(i)}};
            sets.push_back(ds);
        }
        TDADataTable table;
        table.LogicalName = "DynamicDataset";
        const std::string stream = TDABin2DataStreamer::WriteStream(sets);
        if (expected < 0) {
            QVERIFY_THROWS_EXCEPTION(EROFormatError, Read(stream, table));
            QVERIFY(!table.Active());
        } else {
            Read(stream, table);
            QCOMPARE(table.FieldByName("N").AsString(), std::to_string(expected));
        }
    }

    void malformedStreamsFailCleanly_data() {
        QTest::addColumn<std::string>("stream");
        const std::string g = GoldenStream();
        // Overwrites bytes of the golden stream without changing its length, so the rest of the
        // layout stays put. Offsets used: 0x0C schema flag, 0x11 and 0x15 schema counts, 0x214 row
        // count, 0x218 column count, 0x21C first column descriptor, 0x251 and 0x257 lengths of the
        // CODE and NAME values, 0x271 directory.
        auto patch = [&](size_t at, const std::string& bytes) {
            std::string s = g;
            s.replace(at, bytes.size(), bytes);
            return s;
        };
        QTest::newRow("empty") << std::string();
        QTest::newRow("signature only") << std::string("DABIN200");
        QTest::newRow("other streamer") << patch(0, "DABIN100");
        QTest::newRow("directory offset negative") << patch(8, I32(-1));
        QTest::newRow("directory offset past end") << patch(8, I32(0x7fffffff));
        QTest::newRow("directory offset inside header") << patch(8, I32(4));
        QTest::newRow("element count huge") << patch(0x271, I32(0x7fffffff));
        QTest::newRow("element count negative") << patch(0x271, I32(-3));
        QTest::newRow("element name past end") << patch(0x279, I32(1000));
        QTest::newRow("element offset past end") << patch(0x286, I32(100000));
        QTest::newRow("element offset negative") << patch(0x286, I32(-12));
        QTest::newRow("schema flag 7") << patch(0x0C, "\x07");
        QTest::newRow("schema field count huge") << patch(0x11, I32(0x40000000));
        QTest::newRow("schema properties huge") << patch(0x15, I32(0x7fffffff));
        // 0x10000 * 0x10000 is 2^32, which a 32-bit product wraps to 0 and would let pass as
        // small.
        QTest::newRow("schema count times properties overflows")
            << patch(0x11, I32(0x10000) + I32(0x10000));
        // Zero properties make the product 0, so checking count times properties against the bytes
        // left cannot stop a loop over 0x7fffffff items.
        QTest::newRow("schema items without properties, huge count")
            << patch(0x11, I32(0x7fffffff) + I32(0));
        QTest::newRow("schema value length -2") << patch(0x21, I32(-2));
        // Added to 0x25, the position after the length, this gives 0x80000015, beyond a signed
        // 32-bit integer, so a bound tested with such a sum would miss it.
        QTest::newRow("schema value past end") << patch(0x21, I32(0x7ffffff0));
        QTest::newRow("row count negative") << patch(0x214, I32(-1));
        QTest::newRow("row count huge") << patch(0x214, I32(0x7fffffff));
        QTest::newRow("field count negative") << patch(0x218, I32(-1));
        QTest::newRow("field count huge") << patch(0x218, I32(0x10000000));
        QTest::newRow("field name past end") << patch(0x21C, I32(0x7fffffff));
        // The explicit length is needed, since "\0" as a literal would convert to an empty string
        // and patch nothing. Codes 0 and 27 lie just outside the 26 types.
        QTest::newRow("type code 0") << patch(0x224, std::string(1, '\0'));
        QTest::newRow("type code 27") << patch(0x224, "\x1b");
        QTest::newRow("type code 255") << patch(0x224, "\xff");
        QTest::newRow("value length negative") << patch(0x251, I32(-2));
        QTest::newRow("value length past end") << patch(0x251, I32(0x7fffffff));
        QTest::newRow("wide value odd length") << patch(0x257, I32(5));
        QTest::newRow("rows without fields") << patch(0x218, I32(0));
    }
    void malformedStreamsFailCleanly() {
        QFETCH(std::string, stream);
        TDADataTable table;
        // The fault can sit in the row values, after the columns have been read, so a failed read
        // must not leave behind what it had already parsed.
        QVERIFY_THROWS_EXCEPTION(EROFormatError, Read(stream, table));
        QVERIFY(!table.Active());
        QCOMPARE(table.RecordCount(), 0);
    }

    void everyTruncationFailsCleanly() {
        // Cutting the stream anywhere before its directory's last byte must fail, never crash.
        const std::string g = GoldenStream();
        for (size_t size = 0; size < g.size(); ++size) {
            TDADataTable table;
            // Only EROFormatError is caught, so another exception type fails the test too. QFAIL
            // returns from the function at the first length accepted.
            try {
                Read(g.substr(0, size), table);
                QFAIL(qPrintable(QStringLiteral("accepted %1 bytes").arg(size)));
            } catch (const EROFormatError&) {
            }
        }
    }

    void malformedValues_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<std::string>("value");
        // The same construction with well-formed values reads back.
        QTest::newRow("GUID well-formed")
            << int(TDADataType::datGuid) << std::string("0f8fad5b-d9cb-469f-a165-70867728950e");
        QTest::newRow("decimal well-formed")
            << int(TDADataType::datDecimal) << std::string(16, '\0');
        QTest::newRow("GUID with braces")
            << int(TDADataType::datGuid) << std::string("{0f8fad5b-d9cb-469f-a165-70867728950}");
        QTest::newRow("GUID not hex")
            << int(TDADataType::datGuid) << std::string("0f8fad5b-d9cb-469f-a165-70867728950z");
        QTest::newRow("GUID cut") << int(TDADataType::datGuid) << std::string("0f8fad5b-d9cb");
        QTest::newRow("decimal cut") << int(TDADataType::datDecimal) << std::string(15, '\0');
        QTest::newRow("large int cut") << int(TDADataType::datLargeInt) << std::string(7, '\0');
    }
    void malformedValues() {
        QFETCH(int, type);
        QFETCH(std::string, value);
        TDABin2Dataset ds;
        ds.IncludeSchema = false;
        ds.Fields = {Field("V", TDADataType::datByte)};
        ds.Rows = {{uint64_t(0)}};
        std::string stream = TDABin2DataStreamer::WriteStream({ds});
        // Turn the byte column into the type under test and put the value in its place.
        const size_t typeAt = 12 + 5 + 8 + 4 + 1;
        // The offset counts 12 header bytes, 5 for flag and end-of-schema, 8 for the row and
        // column counts and 4 + 1 for the name "V", together 30. The check stops the test if that
        // layout shifts.
        QCOMPARE(static_cast<uint8_t>(stream[typeAt]), uint8_t(TDADataType::datByte));
        stream[typeAt] = static_cast<char>(type);
        const size_t valueAt = typeAt + 4 + 1 + 1;
        // The directory goes first so that the value is the last thing in the stream and a
        // value cut short cannot borrow bytes from it.
        const std::string dataset = stream.substr(12, valueAt - 12) + value;
        // 12 header bytes and a directory of 25 (count, zero number, name length, 9 characters,
        // offset) put the table data at 37. It can be moved unchanged because its end-of-schema
        // offset is 0.
        const int32_t datasetAt = 12 + 4 + 4 + 4 + 9 + 4;
        stream = "DABIN200" + I32(12) + I32(1) + I32(0) + I32(9) + "SQLResult" + I32(datasetAt) +
                 dataset;
        TDADataTable table;
        // The well-formed rows show that the rebuilt stream itself is readable, so a failure in
        // the others is due to the value.
        if (QByteArray(QTest::currentDataTag()).endsWith("well-formed")) {
            Read(stream, table);
            QCOMPARE(table.RecordCount(), 1);
            QVERIFY(!table.FieldByName("V").IsNull());
        } else {
            QVERIFY_THROWS_EXCEPTION(EROFormatError, Read(stream, table));
        }
    }

    void cellCapRefusesHugeTables() {
        TDABin2Dataset ds;
        ds.Fields = {Field("A", TDADataType::datInteger), Field("B", TDADataType::datInteger)};
        // All values are NULL, so a row costs a single bitmap byte and the stream length says
        // little about the size of the table. 11 rows times 2 columns is 22 cells: a limit of 21
        // refuses them, a limit of 22 lets them in.
        for (int i = 0; i < 11; ++i)
            ds.Rows.push_back({TDAValue(), TDAValue()});
        const std::string stream = TDABin2DataStreamer::WriteStream({ds});
        TDABin2DataStreamer streamer;
        streamer.MaxCells = 21;
        TDADataTable table;
        QVERIFY_THROWS_EXCEPTION(EROFormatError, streamer.ReadDataset(stream, table));
        streamer.MaxCells = 22;
        streamer.ReadDataset(stream, table);
        QCOMPARE(table.RecordCount(), 11);
    }

    void writerRefusesMismatchedValues() {
        TDABin2Dataset ds;
        ds.Fields = {Field("A", TDADataType::datInteger)};
        ds.Rows = {{std::string("text")}};
        QVERIFY_THROWS_EXCEPTION(EROFormatError, TDABin2DataStreamer::WriteStream({ds}));
        ds.Rows = {{int64_t(1), int64_t(2)}};
        QVERIFY_THROWS_EXCEPTION(EROFormatError, TDABin2DataStreamer::WriteStream({ds}));
    }
};

// Provides a main with a QCoreApplication and no GUI. The .moc include below is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestBin2DataStreamer)
#include "tst_bin2datastreamer.moc"
