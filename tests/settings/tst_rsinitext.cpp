/*
 * Table-driven QtTest checks for the functions that turn values into ini value text and back:
 * number classes, quoting, dollar escapes, hex bytes, fixed-form dates and floats. QtTest calls a
 * slot with the _data suffix first, then runs the slot of the same name without it once per row.
 * Bytes travel as QByteArray in the tables and cross to std::string through B and S. Escaped
 * texts, one date and the finite floats are also read back, so a change to a writer usually needs
 * the matching change in its reader.
 */
#include "settings/rsIniText.h"

#include <QtTest>

#include <cmath>
#include <limits>

// Lets the enum serve as a column type for addColumn and QFETCH. The macro specialises a Qt
// template, so it has to stay at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(TrsIniNumberClass)

namespace {
// B and S copy by length instead of stopping at a zero byte, so a value with an embedded zero
// keeps its full size in both directions.
QByteArray B(const std::string& s) {
    return QByteArray::fromStdString(s);
}
std::string S(const QByteArray& b) {
    return b.toStdString();
}
} // namespace

class TestRsIniText : public QObject {
    Q_OBJECT

private slots:
    void numberTest_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<char>("separator");
        QTest::addColumn<TrsIniNumberClass>("expected");
        auto row = [](const char* name, const char* v, TrsIniNumberClass c, char sep = '.') {
            QTest::newRow(name) << QByteArray(v) << sep << c;
        };
        row("zero", "0", ncInteger);
        row("plus sign", "+5", ncInteger);
        row("minus sign", "-12", ncInteger);
        row("nine digits", "999999999", ncInteger);
        row("int max", "2147483647", ncInteger);
        // The class follows the numeric range, not the length of the text: 2147483648 has ten
        // digits like 2147483647 but no longer fits 32 bits, while 0000000001 also has ten and is
        // still ncInteger.
        row("int max + 1", "2147483648", ncInt64);
        row("int min", "-2147483648", ncInteger);
        row("int min - 1", "-2147483649", ncInt64);
        row("plus int max + 1", "+2147483648", ncInt64);
        row("ten digits with zeros", "0000000001", ncInteger);
        row("eleven digits", "10000000000", ncInt64);
        row("eighteen digits", "999999999999999999", ncInt64);
        row("int64 max", "9223372036854775807", ncInt64);
        // Integers past the 64-bit range are not numbers at all; they do not fall back to ncFloat.
        // The separator is what makes a float, and then 24 digits before it are accepted.
        row("int64 max + 1", "9223372036854775808", ncNone);
        row("int64 min", "-9223372036854775808", ncInt64);
        row("int64 min - 1", "-9223372036854775809", ncNone);
        row("twenty digits", "12345678901234567890", ncNone);
        row("float", "2.5", ncFloat);
        row("float many digits", "123456789012345678901234.5", ncFloat);
        // One digit on either side of the separator is enough, so 1. and -.5 pass while a lone
        // point or a lone sign does not.
        row("trailing separator", "1.", ncFloat);
        row("leading separator", "-.5", ncFloat);
        row("two separators", "1.2.3", ncNone);
        row("sign only", "-", ncNone);
        row("separator only", ".", ncNone);
        row("sign inside", "1-2", ncNone);
        row("two signs", "+-1", ncNone);
        row("exponent", "1E5", ncNone);
        row("blank", "1 2", ncNone);
        row("empty", "", ncNone);
        row("comma separator", "2,5", ncFloat, ',');
        // With a comma as separator the point is just a foreign character, so a text has to be
        // tested with the separator it was written with.
        row("point under comma", "2.5", ncNone, ',');
    }
    void numberTest() {
        QFETCH(QByteArray, value);
        QFETCH(char, separator);
        QFETCH(TrsIniNumberClass, expected);
        QCOMPARE(rsIniNumberTest(S(value), separator), expected);
    }

    void quotedText_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("plain") << QByteArray("abc") << QByteArray("\"abc\"");
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
        QTest::newRow("digits") << QByteArray("123") << QByteArray("\"123\"");
        // Text that already begins and ends with a quote is returned unchanged, and a lone quote
        // counts as both ends. With a quote on one side only the text is still wrapped, which
        // leaves two quotes on that side.
        QTest::newRow("already quoted") << QByteArray("\"x\"") << QByteArray("\"x\"");
        QTest::newRow("quote alone") << QByteArray("\"") << QByteArray("\"");
        QTest::newRow("leading quote") << QByteArray("\"x") << QByteArray("\"\"x\"");
        QTest::newRow("trailing quote") << QByteArray("x\"") << QByteArray("\"x\"\"");
        QTest::newRow("blanks") << QByteArray(" a ") << QByteArray("\" a \"");
        QTest::newRow("gbk") << QByteArray("\xb5\xc7\xc2\xbc")
                             << QByteArray("\"\xb5\xc7\xc2\xbc\"");
    }
    void quotedText() {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, text);
        // Plain quoting is for values that need no dollar codes. Quotes and high bytes, as in the
        // gbk row, do not count as needing them.
        QVERIFY(!rsIniNeedsEscape(S(value)));
        QCOMPARE(B(rsIniQuotedText(S(value))), text);
    }

    void escapedText_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("crlf and dollar")
            << QByteArray("a\r\nb$") << QByteArray("text:\"a$0D$0Ab$$\"");
        QTest::newRow("tab") << QByteArray("\t") << QByteArray("text:\"$09\"");
        QTest::newRow("unit separator") << QByteArray("x\x1f") << QByteArray("text:\"x$1F\"");
        // The length 3 is given because the constructor that takes only a pointer would stop at
        // the embedded zero byte.
        QTest::newRow("zero byte") << QByteArray("a\0b", 3) << QByteArray("text:\"a$00b\"");
        // Escaped text gets its own outer quotes even when the value is already quoted, unlike in
        // quotedText. The reader strips one pair, so the value's own quotes come back.
        QTest::newRow("quotes kept") << QByteArray("\"\x01\"") << QByteArray("text:\"\"$01\"\"");
        QTest::newRow("high bytes copied")
            << QByteArray("\xb5\xc7\n") << QByteArray("text:\"\xb5\xc7$0A\"");
    }
    void escapedText() {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, text);
        QVERIFY(rsIniNeedsEscape(S(value)));
        // The prefix text: has five characters, so substr(5) below hands the reader the part that
        // starts with the opening quote.
        std::string written = rsIniEscapedText(S(value));
        QCOMPARE(B(written), text);
        // Reading takes the text after the prefix.
        QCOMPARE(B(rsIniUnescapeText(written.substr(5))), value);
    }

    void unescape_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("no quotes") << QByteArray("ab$41") << QByteArray("abA");
        QTest::newRow("lower-case hex") << QByteArray("\"$0a$ff\"") << QByteArray("\n\xff");
        // A bad hex digit counts as zero instead of failing: $G1 is 0 and 1, giving 0x01, and $1Z
        // is 1 and 0, giving 0x10.
        QTest::newRow("non-hex counts as zero") << QByteArray("$G1$1Z") << QByteArray("\x01\x10");
        QTest::newRow("dollar at end ends") << QByteArray("\"ab$\"") << QByteArray("ab");
        QTest::newRow("dollar and one char ends") << QByteArray("ab$4") << QByteArray("ab");
        // The doubled dollar is consumed as a pair first, so 41 stays text and does not turn into
        // A.
        QTest::newRow("doubled dollar first") << QByteArray("$$41") << QByteArray("$41");
        QTest::newRow("inner quote kept") << QByteArray("\"a\"b\"") << QByteArray("a\"b");
        QTest::newRow("only a quote") << QByteArray("\"") << QByteArray("");
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
        QTest::newRow("missing closing quote") << QByteArray("\"abc") << QByteArray("abc");
    }
    void unescape() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, value);
        QCOMPARE(B(rsIniUnescapeText(S(text))), value);
    }

    void readHex_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("commas") << QByteArray("01,ab,FF") << true << QByteArray("\x01\xab\xff");
        QTest::newRow("compact") << QByteArray("0102aB") << true << QByteArray("\x01\x02\xab");
        // Backslash, line break and blanks between bytes are skipped, so a value may run over
        // several lines. The next row shows that the backslash is optional and that a comma may
        // follow the last byte.
        QTest::newRow("continuation")
            << QByteArray("01,02,\\\r\n  03") << true << QByteArray("\x01\x02\x03");
        QTest::newRow("bare comma break")
            << QByteArray("01,\n03,") << true << QByteArray("\x01\x03");
        // Empty text is a valid value of no bytes, which has_value tells apart from a failed
        // parse.
        QTest::newRow("empty") << QByteArray("") << true << QByteArray();
        QTest::newRow("odd digits") << QByteArray("012") << false << QByteArray();
        // The two digits of a byte must be adjacent: 0,1 has an even number of digits and still
        // fails.
        QTest::newRow("split byte") << QByteArray("0,1") << false << QByteArray();
        QTest::newRow("bad second digit") << QByteArray("0g") << false << QByteArray();
        QTest::newRow("bad first digit") << QByteArray("01,zz") << false << QByteArray();
        QTest::newRow("tab") << QByteArray("01\t02") << false << QByteArray();
        QTest::newRow("single digit at end") << QByteArray("01,0") << false << QByteArray();
    }
    void readHex() {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(QByteArray, bytes);
        const auto out = rsIniReadHex(S(text));
        QCOMPARE(out.has_value(), valid);
        if (out)
            QCOMPARE(B(*out), bytes);
    }

    void fixedDate_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QList<int>>("parts");
        QTest::newRow("example") << QByteArray("2010-09-17T08:05:03.7") << true
                                 << QList<int>{2010, 9, 17, 8, 5, 3, 7};
        // The digits after the point are read as a whole number, not as a fraction: .7 gives 7,
        // not 700.
        QTest::newRow("long millis") << QByteArray("2010-09-17T08:05:03.123") << true
                                     << QList<int>{2010, 9, 17, 8, 5, 3, 123};
        // Only the shape is checked, so month 99 passes and a caller that needs a real date must
        // check the parts itself. The last part is limited to 32767, the largest signed 16-bit
        // value.
        QTest::newRow("out of range parts still shaped")
            << QByteArray("0000-99-99T99:99:99.32767") << true
            << QList<int>{0, 99, 99, 99, 99, 99, 32767};
        QTest::newRow("millis above 32767")
            << QByteArray("2010-09-17T08:05:03.32768") << false << QList<int>{};
        QTest::newRow("slashes") << QByteArray("2010/09/17T08:05:03.7") << false << QList<int>{};
        QTest::newRow("no millis") << QByteArray("2010-09-17T08:05:03.") << false << QList<int>{};
        QTest::newRow("blank instead of T")
            << QByteArray("2010-09-17 08:05:03.7") << false << QList<int>{};
        QTest::newRow("sign in field")
            << QByteArray("2010-+9-17T08:05:03.7") << false << QList<int>{};
        QTest::newRow("short") << QByteArray("2010-09-17") << false << QList<int>{};
        QTest::newRow("empty") << QByteArray("") << false << QList<int>{};
    }
    void fixedDate() {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(QList<int>, parts);
        const auto d = rsIniParseFixedDate(S(text));
        QCOMPARE(d.has_value(), valid);
        // QCOMPARE returns from the slot on a mismatch, so d holds a value here. The extra
        // parentheses below keep the preprocessor from splitting the macro arguments at the commas
        // inside the braces.
        if (valid) {
            QCOMPARE(
                (QList<int>{d->Year, d->Month, d->Day, d->Hour, d->Minute, d->Second, d->MSec}),
                parts);
        }
    }

    void fixedDateText() {
        TrsIniFixedDate d{2010, 9, 17, 8, 5, 3, 7};
        QCOMPARE(B(rsIniFixedDateText(d)), QByteArray("2010-09-17T08:05:03.7"));
        // The year is padded to four digits, while the last part is written without padding, so 7
        // stays .7 and reads back as 7.
        TrsIniFixedDate e{999, 12, 31, 23, 59, 59, 999};
        QCOMPARE(B(rsIniFixedDateText(e)), QByteArray("0999-12-31T23:59:59.999"));
        const auto back = rsIniParseFixedDate(rsIniFixedDateText(e));
        QVERIFY(back);
        QCOMPARE(back->MSec, 999);
    }

    void floatText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<char>("separator");
        QTest::addColumn<QByteArray>("text");
        auto row = [](const char* name, double v, const char* t, char sep = '.') {
            QTest::newRow(name) << v << sep << QByteArray(t);
        };
        row("two and a half", 2.5, "2.5");
        // A whole number still gets a separator and a zero; 100 alone would be classified as an
        // integer when read back.
        row("one hundred", 100.0, "100.0");
        row("zero", 0.0, "0.0");
        row("negative", -0.125, "-0.125");
        row("third", 1.0 / 3.0, "0.333333333333333");
        row("fifteen digits", 123456789012345.0, "123456789012345.0");
        // Fifteen significant digits are kept, here one before the point and fourteen after it.
        // Sixteen integer digits are rounded the same way and filled up with a zero, so
        // 1234567890123456 ends in 460.
        row("rounded to fifteen", 1.23456789012345678, "1.23456789012346");
        row("small but fixed", 0.00001, "0.00001");
        row("comma", 2.5, "2,5", ',');
        row("comma integer", 7.0, "7,0", ',');
        // General format would use scientific notation here; fixed reads back as a float.
        row("sixteen integer digits", 1234567890123456.0, "1234567890123460.0");
        row("huge", 1e20, "100000000000000000000.0");
        row("tiny", 1.5e-7, "0.00000015");
        row("not a number", std::numeric_limits<double>::quiet_NaN(), "NAN.0");
        row("infinity", -std::numeric_limits<double>::infinity(), "-INF.0");
    }
    void floatText() {
        QFETCH(double, value);
        QFETCH(char, separator);
        QFETCH(QByteArray, text);
        std::string written = rsIniFloatText(value, separator);
        QCOMPARE(B(written), text);
        if (std::isfinite(value)) {
            QCOMPARE(rsIniNumberTest(written, separator), ncFloat);
        }
    }

    void floatTextExtremes() {
        // Every finite double keeps fifteen digits and reads back as a float text.
        for (double v : {std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                         std::numeric_limits<double>::denorm_min(), -1e300, 9.87654321e-250}) {
            std::string t = rsIniFloatText(v, '.');
            QCOMPARE(rsIniNumberTest(t, '.'), ncFloat);
            double back = std::strtod(t.c_str(), nullptr);
            // Rounding to fifteen digits moves a value by at most 5e-15 of its size, so 1e-14
            // leaves a little room. The largest double is the hard case: rounded up it would be
            // 1.79769313486232e308, which is out of range and reads as infinity. For the smallest
            // denormal the tolerance itself underflows to zero, so that value must come back
            // exactly.
            QVERIFY2(std::fabs(back - v) <= std::fabs(v) * 1e-14, t.c_str());
        }
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it.
QTEST_APPLESS_MAIN(TestRsIniText)
#include "tst_rsinitext.moc"
