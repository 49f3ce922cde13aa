/*
 * Checks the INI backend of the settings store in both directions: how typed values, names and
 * sections are written as text, and what kind of record a given text becomes when read. A fixture
 * joins a store to the backend and swaps the file for memory, so a test compares saved bytes or
 * feeds its own. Records are compared through short texts that name kind and payload. Most tests
 * are tables of rows; the later ones cover round trips, progress, UTF-16 input, and truncated or
 * damaged files. Number formats and code page are global, so they are set again before each test.
 */
#include "platform/core/FormatSettings.h"
#include "platform/core/TextCodec.h"
#include "settings/rsIniData.h"
#include "settings/rsStorage.h"

#include <QtTest>

#include <limits>

namespace {

// Keeps the bytes as they are, zero bytes included, and lets a failed comparison print them.
QByteArray B(const std::string& s) {
    return QByteArray::fromStdString(s);
}

// A store on an INI backend that never touches a file: saves are caught, loads are fed.
struct TFixture {
    // Data is declared after Store and therefore destroyed first, which is why the destructor
    // takes it out of Store beforehand.
    TrsStorage Store;
    TrsIniData Data;
    std::string Saved;
    TFixture() {
        // Starts without options, so empty sections are not written unless a test sets
        // soSaveEmptySection.
        Store.SetOptions({});
        Store.SetStorageData(&Data);
        // The handler holds `this`, so a fixture has to stay where it was made and must not be
        // copied or moved.
        Data.OnSaveToStream = [this](TrsStreamData*, TMemoryStream& s, bool&) {
            Saved = s.ToString();
        };
    }
    ~TFixture() { Store.SetStorageData(nullptr); }
    // Returns what the save handler caught last. If the save throws before the handler runs, Saved
    // keeps its earlier content, which unrepresentableNamesRefused() relies on.
    std::string Save() {
        Store.Save();
        return Saved;
    }
    void Load(const QByteArray& text) {
        // The handler keeps its own copy of the text, so the caller's array need not outlive the
        // call. Loading adds to what the store holds; a clean read needs a new fixture.
        Data.OnLoadFromStream = [text](TrsStreamData*, TMemoryStream& s, bool&) {
            s.WriteBuffer(text.constData(), text.size());
        };
        Store.Load();
    }
};

// Kind and payload of a record as one text.
QString Describe(TrsKeyItem& k) {
    // Latin-1 maps each byte to one character, so GBK strings compare byte by byte. The kind is
    // part of the text: integer 5 and int64 5 come out as "int:5" and "int64:5" and do not pass
    // for each other.
    switch (k.Kind) {
    case ktEmpty:
        return "empty";
    case ktString:
        return "str:" + QString::fromLatin1(B(k.Data));
    case ktBinary:
        return "bin:" + QString::fromLatin1(B(k.Data).toHex());
    case ktInteger:
        return "int:" + QString::number(k.ValueInt32());
    case ktFloat:
        // Seventeen significant digits tell any two doubles apart.
        return "float:" + QString::number(k.ValueDouble(), 'g', 17);
    case ktCurrency:
        // Currency is shown as its scaled integer, in ten-thousandths: 12.5 appears as 125000.
        return "curr:" + QString::number(k.ValueInt64());
    case ktDateTime:
        // The ninth decimal of a day is about 0.09 milliseconds, so a difference of one
        // millisecond shows.
        return "date:" + QString::number(k.ValueDouble(), 'f', 9);
    case ktBoolean:
        // Shows the stored number, so a true value held as something other than 1 is visible;
        // roundTripEveryKind() evens that out.
        return "bool:" + QString::number(k.ValueInt32());
    case ktPoint:
        return QStringLiteral("point:%1,%2").arg(k.ValuePoint().X).arg(k.ValuePoint().Y);
    case ktInt64:
        return "int64:" + QString::number(k.ValueInt64());
    case ktReserved:
        return "res:" + QString::number(k.ValueInt32());
    }
    // Reached for a kind code that has no case above.
    return "code:" + QString::number(k.Kind);
}

QString DescribeKey(TrsStorage& s, const std::string& path) {
    // Passing false looks the key up without creating it, so asking for an absent key leaves
    // KeyCount() alone.
    int i = s.FindKey(path, false);
    return i < 0 ? QString("missing") : Describe(s.KeyItems(i));
}

// Fixed separators and patterns, so that the expected texts do not depend on the machine's locale.
TFormatSettings PointFormats() {
    TFormatSettings fs;
    fs.DecimalSeparator = '.';
    fs.DateSeparator = '/';
    fs.TimeSeparator = ':';
    fs.ShortDateFormat = "yyyy/m/d";
    fs.LongTimeFormat = "h:nn:ss";
    return fs;
}

// Builds the text that Describe() gives for a date, with the same nine decimals. Adding the time
// is right for dates whose day number is not negative; older ones need it subtracted, as in
// writtenValueTexts().
QString DateOf(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
    return "date:" + QString::number(EncodeDate(y, m, d) + EncodeTime(h, n, s, ms), 'f', 9);
}

// The layout rule of hex values, counted independently: byte counts per line.
std::vector<int> HexLines(int nameLength, int count) {
    // The first line starts with the name, "=hex:" and two digits, hence name length plus 7; a
    // further byte takes three columns. With an empty name, 7 + 3 * 24 = 79 is the first sum above
    // 76, so the line breaks after 24 bytes. Later lines start at 3 and pass 76 with 3 + 3 * 25 =
    // 78, after 25 bytes.
    std::vector<int> lines;
    int column = nameLength + 7, onLine = 0;
    for (int i = 0; i < count; ++i) {
        ++onLine;
        if (i == count - 1)
            break;
        column += 3;
        // A break needs at least two bytes still to come. With one left, that byte stays on the
        // line: 25 bytes under an empty name fill a single line, while 26 are split into 24 and 2.
        if (column > 76 && count - i - 1 >= 2) {
            lines.push_back(onLine);
            onLine = 0;
            column = 3;
        }
    }
    lines.push_back(onLine);
    return lines;
}

// Selects the store call by which a value is written. Booleans appear twice because they can go in
// directly or as a variant; the last two have no write call and are set on the record by hand.
enum TWrite {
    wEmpty,
    wString,
    wBinary,
    wInteger,
    wFloat,
    wCurrency,
    wDate,
    wBoolean,
    wVariantBoolean,
    wPoint,
    wInt64,
    wReserved,
    wUnknownCode
};

} // namespace

// Lets test columns and QFETCH carry the enum. The macro has to stand outside any namespace and
// ahead of the first use.
Q_DECLARE_METATYPE(TWrite)

class TestRsIniData : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row. commaSeparator() changes the global formats, and
    // without this reset the tests after it would read and write numbers with a comma.
    void init() {
        TFormatSettings::SetCurrent(PointFormats());
        TTextCodec::SetAnsiCodePage("GBK");
    }

    // The text column holds what follows "k=" in the file. Dates are given as a list of year,
    // month, day, hour, minute, second and millisecond, currency as its scaled integer, and
    // fixedDate selects the fixed date format of the backend.
    void writtenValueTexts_data() {
        QTest::addColumn<TWrite>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("fixedDate");
        QTest::addColumn<QByteArray>("text");
        auto row = [](const char* name, TWrite kind, const QVariant& value, const char* text,
                      bool fixed = false) {
            QTest::newRow(name) << kind << value << fixed << QByteArray(text);
        };
        row("empty", wEmpty, {}, "");
        row("string", wString, QByteArray("abc"), "\"abc\"");
        // An empty string is written without quotes and thus looks like an empty record; reading
        // such a line gives an empty string.
        row("empty string", wString, QByteArray(""), "");
        // The quotes keep a string of digits from being read back as an integer.
        row("digits string", wString, QByteArray("123"), "\"123\"");
        row("quoted string", wString, QByteArray("\"q\""), "\"q\"");
        row("string with blanks", wString, QByteArray(" a b "), "\" a b \"");
        row("gbk string", wString, QByteArray("\xb5\xc7\xc2\xbc"), "\"\xb5\xc7\xc2\xbc\"");
        // Control characters cannot stand in a line, so such a string takes the "text:" form: a
        // dollar sign and two hex digits for the byte, and a doubled dollar sign for the character
        // itself.
        row("escaped string", wString, QByteArray("a\r\nb$"), "text:\"a$0D$0Ab$$\"");
        row("binary", wBinary, QByteArray("\x01\xab\xff"), "hex:01,AB,FF");
        row("empty binary", wBinary, QByteArray(""), "hex:");
        row("integer", wInteger, 100, "100");
        row("negative integer", wInteger, -2147483647 - 1, "-2147483648");
        row("float", wFloat, 2.5, "2.5");
        // A whole float keeps its ".0"; without it the text would be read back as an integer.
        row("float hundred", wFloat, 100.0, "100.0");
        row("float huge", wFloat, 1e20, "100000000000000000000.0");
        row("currency", wCurrency, qint64(125000), "curr:12.5");
        row("currency whole", wCurrency, qint64(-30000), "curr:-3");
        // The ends of the 64-bit range have more digits than a double holds, so they come out
        // right only if the scaled integer is turned into text directly.
        row("currency max", wCurrency, std::numeric_limits<qint64>::max(),
            "curr:922337203685477.5807");
        row("currency min", wCurrency, std::numeric_limits<qint64>::min(),
            "curr:-922337203685477.5808");
        row("date", wDate, QVariant::fromValue(QList<int>{2010, 9, 17, 8, 5, 3, 0}),
            "date:2010/9/17 8:05:03");
        // The local date form leaves out a time of midnight, while the fixed form below writes it
        // in full.
        row("date at midnight", wDate, QVariant::fromValue(QList<int>{2010, 9, 17, 0, 0, 0, 0}),
            "date:2010/9/17");
        // The part after the dot is a plain count of milliseconds without padding: .7 stands for 7
        // ms, not 700.
        row("fixed date", wDate, QVariant::fromValue(QList<int>{2010, 9, 17, 8, 5, 3, 7}),
            "fxdate:2010-09-17T08:05:03.7", true);
        row("fixed date midnight", wDate, QVariant::fromValue(QList<int>{2010, 9, 17, 0, 0, 0, 0}),
            "fxdate:2010-09-17T00:00:00.0", true);
        row("fixed date before 1899", wDate,
            QVariant::fromValue(QList<int>{1850, 6, 15, 12, 30, 0, 0}),
            "fxdate:1850-06-15T12:30:00.0", true);
        row("date before 1899", wDate, QVariant::fromValue(QList<int>{1850, 6, 15, 12, 30, 0, 0}),
            "date:1850/6/15 12:30:00");
        row("boolean true", wBoolean, true, "True");
        row("boolean false", wBoolean, false, "False");
        row("variant boolean", wVariantBoolean, true, "True");
        row("point", wPoint, QPoint(3, -4), "point:3,-4");
        // A value that fits 32 bits needs the prefix, since bare digits would be read as an
        // integer. Outside that range, from 2147483648 up or -2147483649 down, the digits alone
        // already lead to int64.
        row("int64 small", wInt64, qint64(5), "int64:5");
        row("int64 int min", wInt64, qint64(-2147483647 - 1), "int64:-2147483648");
        row("int64 large", wInt64, qint64(3000000000), "3000000000");
        row("int64 below int min", wInt64, qint64(-2147483649LL), "-2147483649");
        row("int64 max", wInt64, std::numeric_limits<qint64>::max(), "9223372036854775807");
        row("reserved", wReserved, 77, "77");
        // A kind code unknown to the backend is written as an empty value; the key itself is not
        // lost.
        row("unknown code", wUnknownCode, 11, "");
    }
    // Writes one value under the root key k by the call that `kind` selects, then compares the
    // whole saved file, header and closing blank line included.
    void writtenValueTexts() {
        QFETCH(TWrite, kind);
        QFETCH(QVariant, value);
        QFETCH(bool, fixedDate);
        QFETCH(QByteArray, text);
        TFixture f;
        f.Data.SetFixedDateTimeFormat(fixedDate);
        TrsStorage& s = f.Store;
        const std::string path = "\\k";
        switch (kind) {
        case wEmpty:
            // Passing true creates the key, and nothing is assigned to it, so it stays an empty
            // record.
            s.FindKey(path, true);
            break;
        case wString:
            s.WriteString(path, value.toByteArray().toStdString());
            break;
        case wBinary: {
            QByteArray b = value.toByteArray();
            // The length is passed on its own, so a block may be empty or contain zero bytes.
            s.WriteBinary(path, b.constData(), static_cast<size_t>(b.size()));
            break;
        }
        case wInteger:
            s.WriteInteger(path, value.toInt());
            break;
        case wFloat:
            s.WriteFloat(path, value.toDouble());
            break;
        case wCurrency:
            s.WriteVariant(path, TVariant(TCurrency::FromScaled(value.toLongLong())));
            break;
        case wDate: {
            QList<int> p = value.value<QList<int>>();
            // Before 1899 the time counts away from the date, as the platform's dates do.
            TDateTime date = EncodeDate(p[0], p[1], p[2]);
            TDateTime time = EncodeTime(p[3], p[4], p[5], p[6]);
            // EncodeTime gives about 0.5208 for 12:30. The day number of 1850-06-15 is negative,
            // so that fraction is subtracted; added, it would stand for a moment on another day.
            s.WriteVariant(path, TVariant::FromDate(date < 0 ? date - time : date + time));
            break;
        }
        case wBoolean:
            s.WriteBoolean(path, value.toBool());
            break;
        case wVariantBoolean:
            s.WriteVariant(path, TVariant(value.toBool()));
            break;
        case wPoint:
            s.WritePoint(path, TrsPoint{value.toPoint().x(), value.toPoint().y()});
            break;
        case wInt64:
            s.WriteInt64(path, value.toLongLong());
            break;
        case wReserved:
        case wUnknownCode: {
            // The reference leads into the store, so changing Kind and value here changes the
            // record that gets saved.
            TrsKeyItem& item = s.KeyItems(s.FindKey(path, true));
            item.Kind = static_cast<TrsKeyType>(kind == wReserved ? ktReserved : 11);
            item.SetValueInt32(value.toInt());
            break;
        }
        }
        QCOMPARE(B(f.Save()), "[]\r\nk=" + text + "\r\n\r\n");
    }

    // The rows show in which shape a text counts as which kind. What fits none of the shapes is
    // kept as a string, so many rows are near misses that must come back unchanged.
    void readValues_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected");
        auto row = [](const char* name, const char* v, const QString& e) {
            QTest::newRow(name) << QByteArray(v) << e;
        };
        row("nothing", "", "str:");
        row("quoted", "\"abc\"", "str:abc");
        row("quoted digits", "\"123\"", "str:123");
        row("two quotes", "\"\"", "str:");
        // Quotes are taken off only as a pair around the whole value. A single one, or one closed
        // before the end, is part of the string.
        row("one quote", "\"", "str:\"");
        row("quote not closed", "\"ab", "str:\"ab");
        row("quoted then more", "\"a\" b", "str:\"a\" b");
        // Dollar escapes are decoded behind "text:" but not in a plain quoted string, where $0D
        // stays three characters.
        row("quoted escapes kept", "\"a$0D\"", "str:a$0D");
        row("integer", "100", "int:100");
        row("plus integer", "+7", "int:7");
        row("int max", "2147483647", "int:2147483647");
        row("int min", "-2147483648", "int:-2147483648");
        // One above the 32-bit maximum, so the number moves on to int64. Past the int64 maximum,
        // as in 9223372036854775808, the digits are kept as a string instead of raising an error.
        row("ten digits above", "2147483648", "int64:2147483648");
        row("eleven digits", "12345678901", "int64:12345678901");
        row("int64 max", "9223372036854775807", "int64:9223372036854775807");
        row("nineteen digits above", "9223372036854775808", "str:9223372036854775808");
        row("twenty digits", "12345678901234567890", "str:12345678901234567890");
        row("float", "2.5", "float:2.5");
        row("float hundred", "100.0", "float:100");
        row("trailing separator", "1.", "float:1");
        row("leading separator", "-.5", "float:-0.5");
        // Digits, a sign and one decimal separator make a float; an exponent does not, which is
        // why the writer spells out 1e20 in full.
        row("exponent is text", "1E5", "str:1E5");
        row("two separators", "1.2.3", "str:1.2.3");
        row("number and text", "12ab", "str:12ab");
        row("currency", "curr:12.5", "curr:125000");
        row("currency any case", "CURR:-3", "curr:-30000");
        row("currency largest", "curr:922337203685477.5807", "curr:9223372036854775807");
        row("currency smallest", "curr:-922337203685477.5808", "curr:-9223372036854775808");
        // Scaled by 10000 this is 9007199254740993, or 2^53 + 1, the first whole number a double
        // cannot hold. Converting by way of a double would end in another digit.
        row("currency beyond a double's digits", "curr:900719925474.0993", "curr:9007199254740993");
        // 0.00015 is 1.5 ten-thousandths and is rounded to 2; cutting off the fifth decimal would
        // give 1.
        row("currency fifth decimal", "curr:0.00015", "curr:2");
        row("date", "date:2010/9/17 8:05:03", DateOf(2010, 9, 17, 8, 5, 3));
        row("date only", "DATE:2010/9/17", DateOf(2010, 9, 17));
        row("false", "False", "bool:0");
        row("false lower", "false", "bool:0");
        row("true", "True", "bool:1");
        row("true upper", "TRUE", "bool:1");
        row("true lower", "true", "bool:1");
        // The words for booleans count in any case but have to make up the whole value.
        row("truth", "Truth", "str:Truth");
        row("true and more", "Trueish", "str:Trueish");
        row("falsey", "Falsey", "str:Falsey");
        row("fixed date", "fxdate:2010-09-17T08:05:03.7", DateOf(2010, 9, 17, 8, 5, 3, 7));
        row("fixed date any case", "FxDate:2010-09-17T08:05:03.250",
            DateOf(2010, 9, 17, 8, 5, 3, 250));
        // A fixed date of the wrong shape makes the reader drop the key without an error. One with
        // the right shape but impossible numbers raises an error instead, as conversionErrors()
        // checks.
        row("fixed date with slashes dropped", "fxdate:2010/09/17T08:05:03.7", "missing");
        row("fixed date short dropped", "fxdate:2010-09-17", "missing");
        row("hex", "hex:01,ab,FF", "bin:01abff");
        row("hex compact", "HEX:0102", "bin:0102");
        // One bad digit pair empties the whole block, the good bytes before it included, but the
        // key stays as a binary record.
        row("hex bad", "hex:01,zz", "bin:");
        row("hex odd", "hex:012", "bin:");
        row("int64", "int64:5", "int64:5");
        row("int64 any case", "INT64:-7", "int64:-7");
        row("point", "point:3,-4", "point:3,-4");
        row("point any case", "Point:0,0", "point:0,0");
        row("text", "text:\"a$0D$0Ab$$\"", "str:a\r\nb$");
        // The quotes behind "text:" may be missing; the escapes are decoded all the same, and $41
        // is the letter A.
        row("text without quotes", "TEXT:a$41", "str:aA");
        // A prefix counts only with its colon, so words that merely begin like one remain strings.
        row("prefix letters only", "curry", "str:curry");
        row("date word", "date", "str:date");
        row("hexagon", "hexagon", "str:hexagon");
        row("plain", "hello world", "str:hello world");
        row("leading blank", " x", "str: x");
        row("gbk", "\xb5\xc7\xc2\xbc", QString::fromLatin1("str:\xb5\xc7\xc2\xbc"));
    }
    void readValues() {
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        TFixture f;
        // The value is placed after the equals sign unchanged, so blanks in a row reach the
        // reader.
        f.Load("[]\r\nk=" + value + "\r\n");
        QCOMPARE(DescribeKey(f.Store, "\\k"), expected);
    }

    // With a comma as the decimal separator, numbers are written and read with it, so a file
    // depends on the format settings in force. Text with a dot is then no number and comes back as
    // a string. The saved file also shows the keys in name order, c before f, although f was
    // written first.
    void commaSeparator() {
        TFormatSettings fs = PointFormats();
        fs.DecimalSeparator = ',';
        TFormatSettings::SetCurrent(fs);
        TFixture f;
        f.Store.WriteFloat("\\f", 2.5);
        f.Store.WriteVariant("\\c", TVariant(TCurrency::FromScaled(15000)));
        QCOMPARE(B(f.Save()), QByteArray("[]\r\nc=curr:1,5\r\nf=2,5\r\n\r\n"));
        TFixture g;
        g.Load("[]\r\nc=curr:1,5\r\nf=2,5\r\np=2.5\r\n");
        QCOMPARE(DescribeKey(g.Store, "\\f"), QString("float:2.5"));
        QCOMPARE(DescribeKey(g.Store, "\\c"), QString("curr:15000"));
        QCOMPARE(DescribeKey(g.Store, "\\p"), QString("str:2.5"));
    }

    // These values have a valid prefix but content that cannot be converted, and this raises an
    // error where an unknown shape would be read as a string. The expected message quotes the
    // offending part alone, without its prefix.
    void conversionErrors_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("message");
        auto row = [](const char* name, const char* value, const char* message) {
            QTest::newRow(name) << QByteArray(value) << QString(message);
        };
        row("date", "date:garbage", "'garbage' is not a valid date and time");
        row("currency", "curr:x", "'x' is not a valid floating point value");
        // The file's own text, not a number made of it.
        row("currency above the largest", "curr:922337203685477.5808",
            "'922337203685477.5808' is not a valid floating point value");
        row("int64", "int64:1x", "'1x' is not a valid integer value");
        // Without a comma the second coordinate is empty, so the message quotes an empty text.
        row("point without comma", "point:1", "'' is not a valid integer value");
        row("point not a number", "point:a,1", "'a' is not a valid integer value");
        row("fixed date out of range", "fxdate:2010-13-40T08:05:03.7",
            "Invalid argument to date encode");
        row("fixed time out of range", "fxdate:2010-09-17T25:05:03.7",
            "Invalid argument to time encode");
        row("fixed millisecond out of range", "fxdate:2010-09-17T08:05:03.1000",
            "Invalid argument to time encode");
    }
    // Puts the bad value in the middle of a section, with good keys before and after it, to show
    // where the load stops and what it leaves behind.
    void conversionErrors() {
        QFETCH(QByteArray, value);
        QFETCH(QString, message);
        TFixture f;
        bool after = false;
        // The after-load handler has to run even though the load ends in an exception, which is
        // checked at the end.
        f.Data.OnAfterLoad = [&](TComponent*) { after = true; };
        QString raised;
        try {
            f.Load("[]\r\na=1\r\n[s]\r\nb=2\r\nc=" + value + "\r\nd=4\r\n");
        } catch (const EConvertError& e) {
            raised = QString::fromStdString(e.Message());
        }
        QCOMPARE(raised, message);
        // The load stops at that line; what was read before stays.
        QCOMPARE(DescribeKey(f.Store, "\\a"), QString("int:1"));
        QCOMPARE(DescribeKey(f.Store, "\\s\\b"), QString("int:2"));
        QCOMPARE(DescribeKey(f.Store, "\\s\\c"), QString("missing"));
        QCOMPARE(DescribeKey(f.Store, "\\s\\d"), QString("missing"));
        // The root section must be empty again after the failed load; if it stayed at s, later
        // paths without a leading backslash would land in that section.
        QCOMPARE(f.Store.RootSection(), std::string());
        QVERIFY(after);
    }

    // The file names the section a\b alone, yet two sections exist after loading, because the
    // parent a is created too. The root is not counted.
    void exampleFile() {
        TFixture f;
        f.Store.WriteInteger("\\Width", 100);
        f.Store.WriteBoolean("\\a\\b\\On", true);
        const QByteArray text = "[]\r\nWidth=100\r\n\r\n[a\\b]\r\nOn=True\r\n\r\n";
        QCOMPARE(B(f.Save()), text);
        TFixture g;
        g.Load(text);
        QCOMPARE(DescribeKey(g.Store, "\\Width"), QString("int:100"));
        QCOMPARE(DescribeKey(g.Store, "\\a\\b\\On"), QString("bool:1"));
        QCOMPARE(g.Store.SectionCount(), 2);
        QCOMPARE(g.Store.KeyCount(), 2);
    }

    // A name that the file can hold is written as it is and comes back as the same key; the
    // GBK character U+7004 (bytes 9E 5C) ends in a backslash byte that is no separator.
    void namesReadBack_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("file");

        QTest::newRow("plain") << QByteArray("\\s\\k") << QByteArray("[s]\r\nk=1\r\n\r\n");
        QTest::newRow("blank inside and at the end")
            << QByteArray("\\s\\a b ") << QByteArray("[s]\r\na b =1\r\n\r\n");
        QTest::newRow("bracket first")
            << QByteArray("\\s\\[k]") << QByteArray("[s]\r\n[k]=1\r\n\r\n");
        QTest::newRow("blank-led section")
            << QByteArray("\\s\\ t\\k") << QByteArray("[s\\ t]\r\nk=1\r\n\r\n");
        // A path that ends in a backslash names the key with the empty name, which the file shows
        // as a line starting with the equals sign.
        QTest::newRow("empty name") << QByteArray("\\s\\") << QByteArray("[s]\r\n=1\r\n\r\n");
        // A reader that went byte by byte would take the second byte of this character for a
        // separator, so names have to be split by whole GBK characters.
        QTest::newRow("GBK key ending in 5C")
            << QByteArray("\\s\\a\x9e\x5c") << QByteArray("[s]\r\na\x9e\x5c=1\r\n\r\n");
        QTest::newRow("GBK key with 5C inside")
            << QByteArray("\\s\\a\x9e\x5c b") << QByteArray("[s]\r\na\x9e\x5c b=1\r\n\r\n");
        QTest::newRow("GBK section ending in 5C")
            << QByteArray("\\\x9e\x5c\\k") << QByteArray("[\x9e\x5c]\r\nk=1\r\n\r\n");
        QTest::newRow("GBK nested section") << QByteArray("\\s\\\x9e\x5c\\\x9e\x5c\\k")
                                            << QByteArray("[s\\\x9e\x5c\\\x9e\x5c]\r\nk=1\r\n\r\n");
    }
    // Writes the key, checks the file, reads it into a second store and saves that again: the name
    // must survive both ways and the second file must equal the first.
    void namesReadBack() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, file);
        TFixture f;
        f.Store.WriteInteger(path.toStdString(), 1);
        QCOMPARE(B(f.Save()), file);
        TFixture g;
        g.Load(file);
        QCOMPARE(g.Store.KeyCount(), 1);
        QCOMPARE(g.Store.SectionCount(), f.Store.SectionCount());
        QCOMPARE(B(g.Store.KeyItems(0).Name), B(f.Store.KeyItems(0).Name));
        QCOMPARE(DescribeKey(g.Store, path.toStdString()), QString("int:1"));
        QCOMPARE(B(g.Save()), file);
    }

    // A name that would come back as another one is refused before anything is written.
    void unrepresentableNamesRefused_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("message");

        // A blank at the start is refused for a key, while a section such as " t" may begin with
        // one, as namesReadBack() shows.
        QTest::newRow("blank after a separator")
            << QByteArray("x\\ y") << QString("The key \" y\" of section \"s\\x\"");
        QTest::newRow("tab first") << QByteArray("\tk") << QString("The key \"$09k\"");
        QTest::newRow("equals sign") << QByteArray("a=b") << QString("The key \"a=b\"");
        QTest::newRow("hash first") << QByteArray("#k") << QString("The key \"#k\"");
        QTest::newRow("semicolon first") << QByteArray(";k") << QString("The key \";k\"");
        QTest::newRow("line break") << QByteArray("a\r\nb") << QString("The key \"a$0D$0Ab\"");
        // The length is given because the array would otherwise end at the zero byte and hold just
        // "a".
        QTest::newRow("zero byte") << QByteArray("a\0b", 3) << QString("The key \"a$00b\"");
        QTest::newRow("line break in a section")
            << QByteArray("t\nu\\k") << QString("The section \"s\\t$0Au\"");
    }
    void unrepresentableNamesRefused() {
        QFETCH(QByteArray, path);
        QFETCH(QString, message);
        TFixture f;
        f.Store.WriteInteger("\\s\\ok", 1);
        f.Store.SetRootSection("s");
        f.Store.WriteInteger(path.toStdString(), 2);
        f.Store.SetRootSection("");
        // The marker shows whether the save handler ran. A representable key is in the store too,
        // so a writer that checked names while writing could already have produced output.
        f.Saved = "untouched";
        try {
            f.Save();
            QFAIL("saved");
        } catch (const TrsException& e) {
            QVERIFY2(QString::fromLatin1(e.what()).contains(message), e.what());
            QVERIFY2(QString::fromLatin1(e.what()).contains("INI"), e.what());
        }
        QCOMPARE(f.Saved, std::string("untouched"));
    }

    // Sections are written level by level: first those directly under the root in name order, then
    // the deeper ones, so A\z comes after c. The order of creation plays no part.
    void sectionOrder() {
        TFixture f;
        f.Store.WriteInteger("\\c\\x", 1);
        f.Store.WriteInteger("\\b\\x", 2);
        f.Store.WriteInteger("\\A\\z\\x", 3);
        f.Store.WriteInteger("\\A\\x", 4);
        f.Store.WriteInteger("\\r", 5);
        f.Store.CreateSection("\\empty");
        QCOMPARE(B(f.Save()), QByteArray("[]\r\nr=5\r\n\r\n"
                                         "[A]\r\nx=4\r\n\r\n"
                                         "[b]\r\nx=2\r\n\r\n"
                                         "[c]\r\nx=1\r\n\r\n"
                                         "[A\\z]\r\nx=3\r\n\r\n"));
        // With this option the header of a section without keys is written as well, and no blank
        // line follows it.
        f.Store.SetOptions({soSaveEmptySection});
        QCOMPARE(B(f.Save()), QByteArray("[]\r\nr=5\r\n\r\n"
                                         "[A]\r\nx=4\r\n\r\n"
                                         "[b]\r\nx=2\r\n\r\n"
                                         "[c]\r\nx=1\r\n\r\n"
                                         "[empty]\r\n"
                                         "[A\\z]\r\nx=3\r\n\r\n"));
    }

    void emptyStore() {
        TFixture f;
        // Without the option an empty store gives an empty file, not even the root's header.
        QCOMPARE(B(f.Save()), QByteArray());
        f.Store.SetOptions({soSaveEmptySection});
        // The root's header line is written like any other section's.
        QCOMPARE(B(f.Save()), QByteArray("[]\r\n"));
        f.Store.CreateSection("\\s");
        QCOMPARE(B(f.Save()), QByteArray("[]\r\n[s]\r\n"));
    }

    // The line %BODY% marks where the settings go; what stands before and after it frames them.
    // Here the frame consists of comment lines, which the reader skips, so the framed file loads
    // as the same single key.
    void templateFrame() {
        TFixture f;
        QVERIFY(!f.Data.TemplateStored());
        f.Data.SetTemplate({"; settings of the client", "%BODY%", "; end"});
        QVERIFY(f.Data.TemplateStored());
        f.Store.WriteInteger("\\k", 1);
        const QByteArray text = "; settings of the client\r\n[]\r\nk=1\r\n\r\n; end\r\n";
        QCOMPARE(B(f.Save()), text);
        TFixture g;
        g.Load(text);
        QCOMPARE(g.Store.KeyCount(), 1);
        QCOMPARE(DescribeKey(g.Store, "\\k"), QString("int:1"));
    }

    void templateVariants_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("text");
        const QByteArray body = "[]\r\nk=1\r\n\r\n";
        QTest::newRow("no marker: all header")
            << QStringList{"; a", "; b"} << "; a\r\n; b\r\n" + body;
        QTest::newRow("marker last") << QStringList{"; a", "%BODY%"} << "; a\r\n" + body;
        // A footer of one empty line adds nothing, whereas two empty lines add two line breaks.
        QTest::newRow("footer of one empty line") << QStringList{"%BODY%", ""} << body;
        QTest::newRow("footer of two empty lines")
            << QStringList{"%BODY%", "", ""} << body + "\r\n\r\n";
        QTest::newRow("marker inside a line is no marker")
            << QStringList{"x%BODY%y"} << "x%BODY%y\r\n" + body;
        // The body goes in at the first marker, and a second one is written out as ordinary text.
        QTest::newRow("first marker counts")
            << QStringList{"%BODY%", "%BODY%"} << body + "%BODY%\r\n";
        QTest::newRow("empty template") << QStringList{} << body;
    }
    void templateVariants() {
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, text);
        TFixture f;
        std::vector<std::string> t;
        for (const QString& l : lines)
            t.push_back(l.toStdString());
        f.Data.SetTemplate(t);
        f.Store.WriteInteger("\\k", 1);
        QCOMPARE(B(f.Save()), text);
    }

    // The counts are written out by hand at the points where the layout changes. With a name of
    // 20, 27 + 3 * 17 = 78 passes column 76, so 40 bytes become 17 and 23. With a name of 70 the
    // first byte already passes it, and 5 bytes become 1 and 4.
    void hexLayout_data() {
        QTest::addColumn<int>("nameLength");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("lines");
        auto row = [](int len, int n, const QList<int>& lines) {
            QTest::addRow("name %d, %d bytes", len, n) << len << n << lines;
        };
        row(0, 1, {1});
        row(0, 23, {23});
        row(0, 24, {24});
        row(0, 25, {25});
        row(0, 26, {24, 2});
        row(0, 48, {24, 24});
        row(0, 49, {24, 25});
        row(0, 50, {24, 26});
        row(0, 51, {24, 25, 2});
        row(0, 60, {24, 25, 11});
        row(0, 74, {24, 25, 25});
        row(0, 75, {24, 25, 26});
        row(0, 76, {24, 25, 25, 2});
        row(1, 23, {23});
        row(1, 24, {24});
        row(1, 25, {23, 2});
        row(3, 50, {23, 25, 2});
        row(20, 40, {17, 23});
        row(70, 5, {1, 4});
    }
    // Checks the helper HexLines() against the hand-written counts first, then builds the expected
    // file from those counts, compares the saved one and reads it back.
    void hexLayout() {
        QFETCH(int, nameLength);
        QFETCH(int, count);
        QFETCH(QList<int>, lines);
        std::vector<int> counted = HexLines(nameLength, count);
        QCOMPARE(QList<int>(counted.begin(), counted.end()), lines);

        std::string name(static_cast<size_t>(nameLength), 'n');
        std::string bytes;
        // Steps of 37 do not repeat within 256 bytes (05, 2A, 4F and so on), so a byte lost or
        // swapped at a line break cannot go unnoticed.
        for (int i = 0; i < count; ++i)
            bytes.push_back(static_cast<char>(i * 37 + 5));
        TFixture f;
        f.Store.WriteBinary("\\" + name, bytes.data(), bytes.size());
        QByteArray expected = "[]\r\n" + B(name) + "=hex:";
        int at = 0;
        for (int l = 0; l < lines.size(); ++l) {
            if (l > 0)
                expected += "  ";
            for (int i = 0; i < lines[l]; ++i, ++at) {
                expected += B(bytes.substr(static_cast<size_t>(at), 1)).toHex().toUpper();
                // A comma follows each byte except the last of the value. At the end of a wrapped
                // line it therefore stands before the backslash, and the next line starts with two
                // blanks.
                if (at < count - 1)
                    expected += ",";
            }
            if (l < lines.size() - 1)
                expected += "\\\r\n";
        }
        expected += "\r\n\r\n";
        std::string saved = f.Save();
        QCOMPARE(B(saved), expected);

        TFixture g;
        g.Load(B(saved));
        QCOMPARE(g.Store.KeyCount(), 1);
        QCOMPARE(B(g.Store.KeyItems(0).Data), B(bytes));
        QCOMPARE(g.Store.KeyItems(0).Kind, ktBinary);
    }

    // The compact form writes the digits without commas and without wrapping: 100 bytes make 200
    // digits on one line. Reading needs no such option and takes both forms.
    void hexCompact() {
        TFixture f;
        f.Data.SetCompactOptions({coHexStr});
        std::string bytes(100, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(255 - i);
        f.Store.WriteBinary("\\", bytes.data(), bytes.size());
        std::string saved = f.Save();
        QCOMPARE(B(saved), "[]\r\n=hex:" + B(bytes).toHex().toUpper() + "\r\n\r\n");
        TFixture g;
        g.Load(B(saved));
        QCOMPARE(B(g.Store.KeyItems(0).Data), B(bytes));
    }

    void hexReadingStopsAtItsLastLine() {
        TFixture f;
        // The second line ends in a comma without a backslash and the value still goes on, so 03
        // belongs to it. That line ends in neither, and next=1 is a key again. In z, the single
        // digits 0 and 1 are not joined to 01; the block comes out empty.
        f.Load("[]\r\n=hex:01,\\\r\n  02,\r\n03\r\nnext=1\r\n[s]\r\nz=hex:0,1\r\ny=2\r\n");
        QCOMPARE(DescribeKey(f.Store, "\\"), QString("bin:010203"));
        QCOMPARE(DescribeKey(f.Store, "\\next"), QString("int:1"));
        QCOMPARE(DescribeKey(f.Store, "\\s\\z"), QString("bin:"));
        QCOMPARE(DescribeKey(f.Store, "\\s\\y"), QString("int:2"));
    }

    // Writes values of many kinds, including extremes, and compares each record after a save and a
    // load, once with the local date form and once with the fixed one.
    void roundTripEveryKind() {
        TFixture f;
        TrsStorage& s = f.Store;
        s.WriteString("\\login\\editusername.Text", "\xb5\xc7\xc2\xbc user");
        // The explicit length of 5 carries the zero byte into the string, which forces the escaped
        // form in the file.
        s.WriteString("\\login\\ctrl", std::string("a\0b\x1f$", 5));
        s.WriteString("\\login\\empty", "");
        s.WriteBinary("\\bin\\", "\x00\x01\x02", 3);
        s.WriteInteger("\\n\\int", -12345);
        s.WriteFloat("\\n\\float", 0.1);
        s.WriteFloat("\\n\\big", 1.5e300);
        s.WriteFloat("\\n\\small", -2.5e-200);
        s.WriteVariant("\\n\\curr", TVariant(TCurrency::FromScaled(-123456789)));
        s.WriteVariant("\\n\\currmax",
                       TVariant(TCurrency::FromScaled(std::numeric_limits<int64_t>::max())));
        s.WriteVariant("\\n\\currmin",
                       TVariant(TCurrency::FromScaled(std::numeric_limits<int64_t>::min())));
        s.WriteVariant("\\n\\currbig", TVariant(TCurrency::FromScaled(9007199254740993LL)));
        s.WriteInt64("\\n\\i64", -5);
        s.WriteInt64("\\n\\i64big", std::numeric_limits<int64_t>::min());
        s.WriteBoolean("\\b\\t", true);
        s.WriteBoolean("\\b\\f", false);
        s.WritePoint("\\p", TrsPoint{std::numeric_limits<int32_t>::min(), 7});
        s.WriteVariant("\\d\\at",
                       TVariant::FromDate(EncodeDate(2021, 2, 28) + EncodeTime(23, 59, 59, 0)));
        s.WriteVariant("\\d\\old",
                       TVariant::FromDate(EncodeDate(1850, 6, 15) - EncodeTime(12, 30, 0, 0)));
        for (bool fixed : {false, true}) {
            f.Data.SetFixedDateTimeFormat(fixed);
            // The date with milliseconds joins in the second round, because the local form writes
            // whole seconds and would lose its 456 ms.
            if (fixed)
                s.WriteVariant("\\d\\ms", TVariant::FromDate(EncodeDate(1999, 12, 31) +
                                                             EncodeTime(1, 2, 3, 456)));
            std::string saved = f.Save();
            TFixture g;
            g.Load(B(saved));
            QCOMPARE(g.Store.KeyCount(), s.KeyCount());
            QCOMPARE(g.Store.SectionCount(), s.SectionCount());
            for (int i = 0; i < s.KeyCount(); ++i) {
                // Section Ids follow creation order, so keys are matched by their paths.
                TrsKeyItem& a = s.KeyItems(i);
                // Rebuilds the key's path from its record: section id 0 is the root, any other id
                // leads through its index to the section's path.
                std::string path =
                    a.SectionId == 0
                        ? "\\" + a.Name
                        : "\\" + s.SectionPath(s.IndexOfSectionId(a.SectionId)) + "\\" + a.Name;
                int j = g.Store.FindKey(path, false);
                QVERIFY2(j >= 0, path.c_str());
                TrsKeyItem& b = g.Store.KeyItems(j);
                QString da = Describe(a), db = Describe(b);
                // A boolean read back holds 1, as a variant boolean does.
                if (a.Kind == ktBoolean)
                    da = a.ValueInt32() ? "bool:1" : "bool:0";
                // Floats and dates pass through decimal text, so a relative difference of 1e-14 is
                // allowed, for 0.1 that is 1e-15. A value of zero has to match exactly.
                if (a.Kind == ktFloat || a.Kind == ktDateTime) {
                    QCOMPARE(b.Kind, a.Kind);
                    QVERIFY2(qAbs(b.ValueDouble() - a.ValueDouble()) <=
                                 qAbs(a.ValueDouble()) * 1e-14,
                             qPrintable(da + " / " + db));
                } else {
                    QCOMPARE(db, da);
                }
            }
        }
    }

    void commentsAndIgnoredLines() {
        TFixture f;
        // Lines before the first header are skipped, and so are those that start with a semicolon,
        // hash, slash or backslash or have no equals sign. In "k = v " the blank before the equals
        // sign belongs to the name and the one after it to the value, while the blank at the
        // line's end is dropped.
        f.Load("x=1\r\nbefore=\"ignored\"\r\n[s]\r\n; a=1\r\n# b=2\r\n// c=3\r\n\\d=4\r\n"
               "no equals sign\r\n   \r\n\t\r\nk = v \r\n[]\r\nr=1\r\n");
        QCOMPARE(f.Store.KeyCount(), 2);
        QCOMPARE(DescribeKey(f.Store, "\\s\\k "), QString("str: v"));
        QCOMPARE(DescribeKey(f.Store, "\\r"), QString("int:1"));
        QCOMPARE(DescribeKey(f.Store, "\\x"), QString("missing"));
        QCOMPARE(DescribeKey(f.Store, "\\before"), QString("missing"));
    }

    // Names are matched without regard to case, so [A] and K lead back to a and k. The later value
    // replaces the earlier one together with its kind: integer 1 becomes the string x, while j
    // stays.
    void duplicatesMerge() {
        TFixture f;
        f.Load("[a]\r\nk=1\r\nj=2\r\n[b]\r\nk=3\r\n[A]\r\nK=\"x\"\r\n");
        QCOMPARE(f.Store.KeyCount(), 3);
        QCOMPARE(f.Store.SectionCount(), 2);
        QCOMPARE(DescribeKey(f.Store, "\\a\\k"), QString("str:x"));
        QCOMPARE(DescribeKey(f.Store, "\\a\\j"), QString("int:2"));
    }

    void loadAddsToTheStore() {
        TFixture f;
        f.Store.WriteInteger("\\old", 1);
        f.Load("[]\r\nnew=2\r\n");
        QCOMPARE(f.Store.KeyCount(), 2);
        // Text without a header or key changes nothing; it does not empty the store either.
        f.Load("nothing here");
        QCOMPARE(f.Store.KeyCount(), 2);
    }

    void reservesWhatItCounts() {
        TFixture f;
        QByteArray text = "[]\r\n";
        // The 300 key lines let the test see whether room was reserved by a count made ahead. The
        // two headers after them have no keys but still create their sections.
        for (int i = 0; i < 300; ++i)
            text += "k" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\r\n";
        text += "[s]\r\n[t]\r\n";
        f.Load(text);
        QCOMPARE(f.Store.KeyCount(), 300);
        QVERIFY(f.Store.KeyCapacity() >= 300);
        QVERIFY(f.Store.KeyCapacity() < 310); // one allocation, not the growth rule
        QCOMPARE(f.Store.SectionCount(), 2);
    }

    void progress() {
        TFixture f;
        for (int i = 0; i < 8; ++i)
            f.Store.WriteInteger("\\k" + std::to_string(i), i);
        std::vector<int> percents;
        f.Data.OnProgress = [&](TComponent*, int p) { percents.push_back(p); };
        std::string saved = f.Save();
        // Saving reports 0, then the share of keys written, rounded down: one of eight is 12.5 and
        // gives 12. It ends with 100.
        QCOMPARE(percents, (std::vector<int>{0, 12, 25, 37, 50, 62, 75, 87, 100}));
        percents.clear();
        TFixture g;
        g.Data.OnProgress = [&](TComponent*, int p) { percents.push_back(p); };
        // A comment line counts as a key line when counting.
        g.Load(B(saved) + ";c=1\r\n;d=1\r\n");
        // The eight key lines and two comment lines count as ten, so a key read is worth 10
        // percent. The comments themselves report nothing, which is why loading ends at 80 here.
        QCOMPARE(percents, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80}));
    }

    void byteOrderMarks_data() {
        QTest::addColumn<bool>("bigEndian");
        QTest::newRow("little-endian") << false;
        QTest::newRow("big-endian") << true;
    }
    // Builds the same text in either byte order behind its mark. The reader has to convert it to
    // the ANSI code page, GBK here, before it looks for lines, so names, values and a wrapped hex
    // block are all checked after conversion.
    void byteOrderMarks() {
        QFETCH(bool, bigEndian);
        // 登录 converts to GBK; the emoji does not and becomes the codec's default character.
        QString text = QString::fromUtf8("; comment\r\n[\xe7\x99\xbb]\r\n"
                                         "name=\"\xe7\x99\xbb\xe5\xbd\x95 \xf0\x9f\x98\x80\"\r\n"
                                         "n=5\r\n=hex:01,\\\r\n  02\r\n");
        QByteArray file = bigEndian ? QByteArray("\xfe\xff") : QByteArray("\xff\xfe");
        // Goes through UTF-16 units, not characters: the emoji makes two of them, yet the expected
        // string has a single question mark for the pair.
        for (QChar c : text) {
            char hi = static_cast<char>(c.unicode() >> 8), lo = static_cast<char>(c.unicode());
            file.append(bigEndian ? hi : lo);
            file.append(bigEndian ? lo : hi);
        }
        TFixture f;
        f.Load(file);
        QCOMPARE(f.Store.SectionCount(), 1);
        QCOMPARE(B(f.Store.SectionPath(0)), QByteArray("\xb5\xc7"));
        QCOMPARE(DescribeKey(f.Store, "\\\xb5\xc7\\name"),
                 QString::fromLatin1("str:\xb5\xc7\xc2\xbc ?"));
        QCOMPARE(DescribeKey(f.Store, "\\\xb5\xc7\\n"), QString("int:5"));
        QCOMPARE(DescribeKey(f.Store, "\\\xb5\xc7\\"), QString("bin:0102"));
    }

    // Inputs that give neither keys nor sections and must not raise an error. A header counts only
    // at the very start of its line, so the indented one opens no section and the key below it is
    // skipped.
    void emptyInputs_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no header") << QByteArray("a=1\r\nb=2\r\n");
        QTest::newRow("only blanks") << QByteArray("   \r\n\r\n");
        QTest::newRow("zero bytes") << QByteArray(16, '\0');
        QTest::newRow("mark only") << QByteArray("\xff\xfe");
        QTest::newRow("indented header only") << QByteArray("  [s]\r\nk=1\r\n");
    }
    void emptyInputs() {
        QFETCH(QByteArray, text);
        TFixture f;
        f.Load(text);
        QCOMPARE(f.Store.KeyCount(), 0);
        QCOMPARE(f.Store.SectionCount(), 0);
    }

    void everyTruncationLoads() {
        // A file cut anywhere loads the keys before the cut without crashing.
        TFixture f;
        f.Store.WriteString("\\login\\editusername.Text", "user");
        f.Store.WriteString("\\login\\ctl", "a\tb");
        // Under the empty name 60 bytes take three lines, of 24, 25 and 11, so some cuts fall
        // inside a wrapped hex value.
        std::string bin(60, 'x');
        f.Store.WriteBinary("\\", bin.data(), bin.size());
        f.Store.WriteInteger("\\n\\i", 123456);
        f.Store.WriteBoolean("\\n\\b", true);
        f.Store.WriteInt64("\\n\\l", 1);
        f.Data.SetFixedDateTimeFormat(true);
        f.Store.WriteVariant("\\n\\d", TVariant::FromDate(EncodeDate(2010, 9, 17)));
        QByteArray text = B(f.Save());
        // Runs from the empty file up to and including the complete one.
        for (int cut = 0; cut <= text.size(); ++cut) {
            TFixture g;
            // A conversion error is the one failure allowed here; an exception of another type
            // would end the test.
            try {
                g.Load(text.left(cut));
            } catch (const EConvertError&) {
                // A number cut in the middle of its prefix, such as "int64:", is no number.
            }
            QVERIFY(g.Store.KeyCount() <= f.Store.KeyCount());
        }
    }

    void corruptedBytesLoad() {
        // Damage is either refused (a conversion error) or read as some file; what was read is
        // written so that it reads back as itself: one save settles it.
        TFixture f;
        // Spreads 40 keys over five sections, key 7 for instance going to s2, so that damage hits
        // headers as well as values.
        for (int i = 0; i < 40; ++i)
            f.Store.WriteString("\\s" + std::to_string(i % 5) + "\\k" + std::to_string(i),
                                std::to_string(i));
        std::string bin(80, 'b');
        f.Store.WriteBinary("\\", bin.data(), bin.size());
        QByteArray text = B(f.Save());
        // The fixed seed damages the same bytes in each run, so a failure can be repeated.
        QRandomGenerator rng(1234);
        int read = 0;
        for (int round = 0; round < 300; ++round) {
            QByteArray damaged = text;
            // Up to eight bytes change per round: a position can be drawn twice, and a drawn value
            // can equal the old one.
            for (int j = 0; j < 8; ++j)
                damaged[rng.bounded(damaged.size())] = static_cast<char>(rng.bounded(256));
            TFixture g;
            try {
                g.Load(damaged);
            } catch (const EConvertError&) {
                continue;
            }
            ++read;
            // The first save need not equal the damaged text, as ignored lines are gone and
            // sections are in order. It must succeed, though, so no name taken from damaged input
            // may be one that the writer refuses.
            const std::string once = g.Save();
            TFixture h;
            h.Load(B(once));
            QCOMPARE(B(h.Save()), B(once));
        }
        // Most damage still reads as a file; a parser that refused everything would pass above.
        QVERIFY(read > 150);
    }
};

QTEST_GUILESS_MAIN(TestRsIniData)
#include "tst_rsinidata.moc"
