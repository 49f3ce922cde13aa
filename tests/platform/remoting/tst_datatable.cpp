/*
 * Loads tables of one column and checks how a field turns its stored value into 8-bit and UTF-16
 * text, and what the table does when a column, a row or a value is absent. Fill() runs a whole
 * load, and the tests then read back through FieldByName(). The text also depends on state shared
 * by the process, the ANSI code page and the current format settings, so init() puts both into a
 * known state before each test. The type names are checked separately, without a table.
 */
#include "platform/core/FormatSettings.h"
#include "platform/core/TextCodec.h"
#include "platform/remoting/DataTable.h"

#include <QtTest>

#include <limits>

// QTest::addColumn and QFETCH carry values as meta types, so the value and text columns of
// textOfEachType_data() rest on these declarations.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::u16string)
Q_DECLARE_METATYPE(TDAValue)

namespace {

// A table of one column and one row holding value.
void Fill(TDADataTable& table, TDADataType type, const TDAValue& value) {
    // The load runs BeginLoad, AppendRow, Open. The count given to BeginLoad matches the rows
    // appended: 1 here, 0 in noCurrentRow().
    TDAFieldDef f;
    f.Name = "V";
    f.DataType = type;
    table.BeginLoad({f}, 1);
    table.AppendRow()[0] = value;
    table.Open();
}

// Builds the 16 bytes of a datDecimal value: the magnitude in bytes 0 to 7, lowest byte first, the
// scale in byte 14 and the sign in byte 15. For (12345, 2, true) the magnitude is 0x3039, so byte
// 0 is 0x39, byte 1 is 0x30, byte 14 is 2 and byte 15 is 0x80, which reads as -123.45.
std::string DecimalBytes(uint64_t magnitude, uint8_t scale, bool negative) {
    std::string d(16, '\0');
    for (int i = 0; i < 8; ++i)
        d[static_cast<size_t>(i)] = static_cast<char>((magnitude >> (8 * i)) & 0xFF);
    d[14] = static_cast<char>(scale);
    d[15] = negative ? '\x80' : '\0';
    return d;
}

} // namespace

class TestDataTable : public QObject {
    Q_OBJECT

    TFormatSettings FSavedFormats;

private slots:
    void initTestCase() { FSavedFormats = TFormatSettings::Current(); }
    // Qt Test calls this before each data row too, so the '.' separator set by
    // dateTimeFollowsTheFormatSettings() cannot reach rows that expect '/'.
    void init() {
        TTextCodec::SetAnsiCodePage("GBK");
        TFormatSettings::SetCurrent(TFormatSettings());
    }
    void cleanupTestCase() { TFormatSettings::SetCurrent(FSavedFormats); }

    void dateTimeFollowsTheFormatSettings() {
        TFormatSettings fs;
        fs.DateSeparator = '.';
        fs.ShortDateFormat = "dd/mm/yyyy";
        fs.LongTimeFormat = "hh:nn:ss";
        TFormatSettings::SetCurrent(fs);
        TDADataTable table;
        // The value counts days from 1899-12-30 with the time as a fraction: day 46376 is
        // 2026-12-20 and 0.75 of a day is 18:00. The '/' in ShortDateFormat stands for
        // DateSeparator, hence the dots in the text.
        Fill(table, TDADataType::datDateTime, 46376.75);
        QCOMPARE(table.FieldByName("V").AsString(), std::string("20.12.2026 18:00:00"));
        QCOMPARE(table.FieldByName("V").AsWideString(), std::u16string(u"20.12.2026 18:00:00"));
    }

    void textOfEachType_data() {
        using T = TDADataType;
        // The type travels as an int, so the enum needs no meta type of its own; textOfEachType()
        // casts it back.
        QTest::addColumn<int>("type");
        QTest::addColumn<TDAValue>("value");
        QTest::addColumn<std::string>("ansi");
        QTest::addColumn<std::u16string>("wide");
        auto row = [](const char* name, T type, const TDAValue& v, const std::string& ansi,
                      const std::u16string& wide) {
            QTest::newRow(name) << int(type) << v << ansi << wide;
        };
        row("integer", T::datInteger, int64_t(-42), "-42", u"-42");
        row("autoinc", T::datAutoInc, int64_t(7), "7", u"7");
        row("large int", T::datLargeInt, std::numeric_limits<int64_t>::min(),
            "-9223372036854775808", u"-9223372036854775808");
        row("byte", T::datByte, uint64_t(200), "200", u"200");
        row("cardinal", T::datCardinal, uint64_t(4294967295u), "4294967295", u"4294967295");
        row("large uint", T::datLargeUInt, std::numeric_limits<uint64_t>::max(),
            "18446744073709551615", u"18446744073709551615");
        row("true", T::datBoolean, int64_t(1), "True", u"True");
        row("false", T::datBoolean, int64_t(0), "False", u"False");
        row("guid braced upper case", T::datGuid,
            std::string("0f8fad5b-d9cb-469f-a165-70867728950e"),
            "{0F8FAD5B-D9CB-469F-A165-70867728950E}", u"{0F8FAD5B-D9CB-469F-A165-70867728950E}");
        // Currency is an integer count of ten-thousandths: 123456 gives 12.3456, and 100000 gives
        // 10 because trailing zeros and a bare point are dropped.
        row("currency", T::datCurrency, int64_t(123456), "12.3456", u"12.3456");
        row("currency whole", T::datCurrency, int64_t(100000), "10", u"10");
        row("currency negative", T::datCurrency, int64_t(-15000), "-1.5", u"-1.5");
        row("currency minimum", T::datCurrency, std::numeric_limits<int64_t>::min(),
            "-922337203685477.5808", u"-922337203685477.5808");
        // Under the default format settings that init() puts in place.
        row("date and time", T::datDateTime, 46376.5, "2026/12/20 12:00:00",
            u"2026/12/20 12:00:00");
        // A fraction of zero leaves the time out altogether instead of printing midnight.
        row("date only", T::datDateTime, 46376.0, "2026/12/20", u"2026/12/20");
        // Below zero only the day part is negative; the fraction still counts forward from
        // midnight. So -1.25 is one day before 1899-12-30, at 6:00.
        row("before 1899-12-30", T::datDateTime, -1.25, "1899/12/29 6:00:00",
            u"1899/12/29 6:00:00");
        row("last day of year 9999", T::datDateTime, 2958465.5, "9999/12/31 12:00:00",
            u"9999/12/31 12:00:00");
        // Day 2958465 is 9999-12-31. One day more no longer fits a four-digit year, and the text
        // falls back to the plain number.
        row("date beyond year 9999", T::datDateTime, 2958466.0, "2958466", u"2958466");
        row("float", T::datFloat, 3.5, "3.5", u"3.5");
        row("float exponent", T::datFloat, 1e20, "1E20", u"1E20");
        row("float small", T::datFloat, -1e-5, "-1E-5", u"-1E-5");
        row("decimal", T::datDecimal, DecimalBytes(12345, 2, true), "-123.45", u"-123.45");
        row("decimal below one", T::datDecimal, DecimalBytes(5, 3, false), "0.005", u"0.005");
        // 1500 with scale 2 is 15.00, printed without its trailing zeros.
        row("decimal trailing zeros", T::datDecimal, DecimalBytes(1500, 2, false), "15", u"15");
        row("wide to GBK", T::datWideString, std::u16string(u"\u4e2d\u6587"), "\xd6\xd0\xce\xc4",
            u"\u4e2d\u6587");
        // The Thai letter has no GBK form, so the 8-bit text gets '?' in its place while the wide
        // text keeps it.
        row("wide without GBK form", T::datWideMemo, std::u16string(u"a\u0e01b"), "a?b",
            u"a\u0e01b");
        row("8-bit UTF-8", T::datString, std::string("\xe4\xb8\xad"), "\xd6\xd0", u"\u4e2d");
        // These bytes are not valid UTF-8, so they are read in the ANSI code page. The row above
        // holds valid UTF-8 and is read as such; both end as the same character.
        row("8-bit GBK", T::datMemo, std::string("\xd6\xd0"), "\xd6\xd0", u"\u4e2d");
        row("8-bit ASCII", T::datFixedChar, std::string("abc"), "abc", u"abc");
        row("blob bytes", T::datBlob, std::string("xy"), "xy", u"xy");
    }
    void textOfEachType() {
        QFETCH(int, type);
        QFETCH(TDAValue, value);
        QFETCH(std::string, ansi);
        QFETCH(std::u16string, wide);
        TDADataTable table;
        Fill(table, static_cast<TDADataType>(type), value);
        // The column is called "V"; asking for "v" shows that the lookup ignores case.
        const TDAField f = table.FieldByName("v");
        QVERIFY(!f.IsNull());
        // Compared as Qt strings, so that a mismatch prints both texts.
        QCOMPARE(QByteArray::fromStdString(f.AsString()), QByteArray::fromStdString(ansi));
        QCOMPARE(QString::fromStdU16String(f.AsWideString()), QString::fromStdU16String(wide));
    }

    void eightBitEncodingChoice() {
        // The same bytes read as UTF-8 or as the ANSI code page.
        TDADataTable table;
        Fill(table, TDADataType::datString, std::string("\xe4\xb8\xad"));
        table.StringEncoding = TDAStringEncoding::seAnsi;
        // With seAnsi the stored bytes are already in the target encoding and come back unchanged,
        // even though they also form valid UTF-8.
        QCOMPARE(table.FieldByName("V").AsString(), std::string("\xe4\xb8\xad"));
        QCOMPARE(table.FieldByName("V").AsWideString(), TTextCodec::AnsiToUtf16("\xe4\xb8\xad"));
        table.StringEncoding = TDAStringEncoding::seUtf8;
        QCOMPARE(table.FieldByName("V").AsWideString(), std::u16string(u"\u4e2d"));
    }

    void nullReadsEmpty() {
        TDADataTable table;
        Fill(table, TDADataType::datWideString, TDAValue());
        QVERIFY(table.FieldByName("V").IsNull());
        QCOMPARE(table.FieldByName("V").AsString(), std::string());
        QCOMPARE(table.FieldByName("V").AsWideString(), std::u16string());
    }

    void missingColumnNamesIt() {
        TDADataTable table;
        Fill(table, TDADataType::datInteger, int64_t(1));
        try {
            table.FieldByName("EventUrl");
            QFAIL("no error for a missing column");
        } catch (const EDAFieldNotFound& e) {
            QCOMPARE(std::string(e.what()), std::string("Field 'EventUrl' not found"));
            QCOMPARE(e.FieldName(), std::string("EventUrl"));
        }
        // FindField() reports a missing column by returning -1 where FieldByName() throws; a
        // column that is found gives its index from 0.
        QCOMPARE(table.FindField("EventUrl"), -1);
        QCOMPARE(table.FindField("v"), 0);
    }

    void closingDropsRowsAndFields() {
        TDADataTable table;
        QCOMPARE(table.RecordCount(), 0);
        Fill(table, TDADataType::datInteger, int64_t(1));
        QCOMPARE(table.RecordCount(), 1);
        table.Close();
        QVERIFY(!table.Active());
        QCOMPARE(table.RecordCount(), 0);
        QCOMPARE(table.FieldCount(), size_t(0));
        QVERIFY_THROWS_EXCEPTION(EDAFieldNotFound, table.FieldByName("V"));
    }

    void noCurrentRow() {
        TDADataTable table;
        TDAFieldDef f;
        f.Name = "V";
        f.DataType = TDADataType::datInteger;
        // The table is open and has its column but no row, so it is reading the value that must
        // fail.
        table.BeginLoad({f}, 0);
        table.Open();
        QCOMPARE(table.RecordCount(), 0);
        QVERIFY_THROWS_EXCEPTION(EDADataTableError, table.FieldByName("V").AsString());
    }

    void typeNames() {
        const auto wide = DADataTypeFromName("datWideString");
        QVERIFY(wide);
        QCOMPARE(*wide, TDADataType::datWideString);
        QVERIFY(!DADataTypeFromName("datNothing"));
        // Takes each enum value to its name and back. This needs the values to run from 0 to
        // DADataTypeCount - 1 without gaps, and no two types to share a name.
        for (int i = 0; i < DADataTypeCount; ++i) {
            const auto t = DADataTypeFromName(DADataTypeName(static_cast<TDADataType>(i)));
            QVERIFY(t);
            QCOMPARE(int(*t), i);
        }
    }
};

QTEST_GUILESS_MAIN(TestDataTable)
#include "tst_datatable.moc"
