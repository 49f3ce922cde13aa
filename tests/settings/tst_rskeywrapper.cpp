#include "platform/core/FormatSettings.h"
#include "platform/core/TextCodec.h"
#include "settings/rsStorage.h"

#include <QtTest>

#include <cstring>

// Needed at global scope so that the enum can be a column type. The tables also store codes cast
// from plain integers, such as 11 and 12, to stand for kinds the wrapper does not know.
Q_DECLARE_METATYPE(TrsKeyType)

namespace {

TFormatSettings PointSettings() {
    TFormatSettings fs;
    fs.DecimalSeparator = '.';
    fs.DateSeparator = '-';
    fs.TimeSeparator = ':';
    // The slash in a format stands for DateSeparator, so dates come out as 2009-07-06. Minutes are
    // written nn because mm means the month.
    fs.ShortDateFormat = "yyyy/mm/dd";
    fs.LongTimeFormat = "hh:nn:ss";
    return fs;
}

// A record of the given kind with a raw payload.
TrsKeyItem Record(TrsKeyType kind, int64_t raw = 0, const std::string& data = {}) {
    TrsKeyItem k;
    k.Name = "key";
    k.Kind = kind;
    // The meaning of raw depends on the kind: the bit pattern for floats and dates, the amount
    // times 10000 for currency, and the low 32 bits for ktInteger.
    k.SetValueInt64(raw);
    k.Data = data;
    return k;
}

int64_t Bits(double d) {
    int64_t v;
    // Copies the bit pattern instead of converting the number, so 0.0 gives 0 but -0.0 gives a
    // value with only the top bit set. memcpy avoids reading a double through an integer pointer,
    // which the language does not allow.
    std::memcpy(&v, &d, 8);
    return v;
}

// Message of the TrsException a call raises, or "" when it raises none.
template <typename F> QString ErrorOf(F f) {
    try {
        f();
    } catch (const TrsException& e) {
        return QString::fromStdString(e.Message());
    }
    return QString();
}

// Component with one property of each of five value types, used for the stream round trips.
// GetPublishedProperties and SetPublishedProperty must use the same names, since a property is
// found by name when it is read back. A property missing from the setter makes reading fail.
class TSample : public TComponent {
public:
    using TComponent::TComponent;
    std::string ClassName() const override { return "TSample"; }
    int32_t Width = 0;
    std::string Caption;
    std::u16string Hint;
    double Ratio = 0;
    bool Visible = false;
    void GetPublishedProperties(std::vector<TPublishedValue>& list) const override {
        list.push_back({"Width", TVariant(Width)});
        list.push_back({"Caption", TVariant(Caption)});
        list.push_back({"Hint", TVariant(Hint)});
        list.push_back({"Ratio", TVariant(Ratio)});
        list.push_back({"Visible", TVariant(Visible)});
    }
    // Returning false for an unknown name is what turns into EReadError in
    // unknownPropertyIsAReadError.
    bool SetPublishedProperty(const std::string& name, const TVariant& v) override {
        if (name == "Width")
            Width = v.ToInteger();
        else if (name == "Caption")
            Caption = v.ToString();
        else if (name == "Hint")
            Hint = v.ToWideString();
        else if (name == "Ratio")
            Ratio = v.ToDouble();
        else if (name == "Visible")
            Visible = v.ToBoolean();
        else
            return false;
        return true;
    }
};

} // namespace

class TestRsKeyWrapper : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this slot once before the other tests. Without it the expected texts would
    // depend on the separators and formats of the machine.
    void initTestCase() { TFormatSettings::SetCurrent(PointSettings()); }

    void emptyReadsAsZero() {
        TrsKeyItem k = Record(ktEmpty);
        TrsKeyWrapper w;
        w.SetItem(&k);
        QCOMPARE(w.AsString(), std::string());
        QCOMPARE(w.AsInteger(), 0);
        QCOMPARE(w.AsInt64(), int64_t(0));
        QCOMPARE(w.AsFloat(), 0.0);
        QCOMPARE(w.AsBoolean(), false);
        QVERIFY(w.AsVariant().IsEmpty());
        // Writing a float changes the kind, and the empty variant must then bring it back to
        // ktEmpty. The final read has to give 0.0, so nothing of the 3.5 may show through.
        w.SetAsFloat(3.5);
        w.SetAsVariant(TVariant());
        QCOMPARE(k.Kind, ktEmpty);
        QCOMPARE(w.AsFloat(), 0.0);
    }

    void asString_data() {
        QTest::addColumn<TrsKeyType>("kind");
        QTest::addColumn<qint64>("raw");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << ktString << 0LL << QByteArray("abc") << "abc";
        QTest::newRow("binary") << ktBinary << 0LL << QByteArray("\x01\xab", 2) << "01,AB";
        QTest::newRow("integer") << ktInteger << qint64(uint32_t(-42)) << QByteArray() << "-42";
        QTest::newRow("reserved") << ktReserved << 7LL << QByteArray() << "7";
        QTest::newRow("float") << ktFloat << qint64(Bits(2.5)) << QByteArray() << "2.5";
        QTest::newRow("float big") << ktFloat << qint64(Bits(1e15)) << QByteArray() << "1E15";
        QTest::newRow("float tiny") << ktFloat << qint64(Bits(1.5e-6)) << QByteArray() << "1.5E-6";
        QTest::newRow("float 0.00001")
            << ktFloat << qint64(Bits(1e-5)) << QByteArray() << "0.00001";
        QTest::newRow("float third")
            << ktFloat << qint64(Bits(1.0 / 3)) << QByteArray() << "0.333333333333333";
        QTest::newRow("currency") << ktCurrency << 12345LL << QByteArray() << "1.2345";
        QTest::newRow("currency whole") << ktCurrency << -20000LL << QByteArray() << "-2";
        QTest::newRow("date midnight")
            << ktDateTime << qint64(Bits(40000.0)) << QByteArray() << "2009-07-06";
        QTest::newRow("date time")
            << ktDateTime << qint64(Bits(40000.75)) << QByteArray() << "2009-07-06 18:00:00";
        QTest::newRow("boolean") << ktBoolean << 1LL << QByteArray() << "True";
        QTest::newRow("boolean false") << ktBoolean << 0LL << QByteArray() << "False";
        QTest::newRow("point") << ktPoint << qint64((uint64_t(uint32_t(-4)) << 32) | 3)
                               << QByteArray() << "(3,-4)";
        QTest::newRow("int64") << ktInt64 << -(1LL << 40) << QByteArray() << "-1099511627776";
    }
    void asString() {
        QFETCH(TrsKeyType, kind);
        QFETCH(qint64, raw);
        QFETCH(QByteArray, data);
        QFETCH(QString, expected);
        TrsKeyItem k = Record(kind, raw, data.toStdString());
        TrsKeyWrapper w;
        w.SetItem(&k);
        QCOMPARE(QString::fromStdString(w.AsString()), expected);
    }

    void conversionErrorsNameKeyPathAndType_data() {
        QTest::addColumn<TrsKeyType>("kind");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("read"); // 0 integer, 1 Int64, 2 float, 3 boolean, 4 string
        QTest::addColumn<QString>("word");
        QTest::newRow("boolean of text") << ktString << QByteArray(" True") << 3 << "boolean";
        QTest::newRow("boolean of 1") << ktString << QByteArray("1") << 3 << "boolean";
        QTest::newRow("boolean of true and more")
            << ktString << QByteArray("Trueish") << 3 << "boolean";
        QTest::newRow("integer of 3 bytes") << ktBinary << QByteArray("abc") << 0 << "integer";
        QTest::newRow("float of date") << ktDateTime << QByteArray() << 2 << "float";
        QTest::newRow("Int64 of boolean") << ktBoolean << QByteArray() << 1 << "Int64";
        QTest::newRow("integer of reserved") << ktReserved << QByteArray() << 0 << "integer";
        QTest::newRow("integer of point") << ktPoint << QByteArray() << 0 << "integer";
        QTest::newRow("boolean of binary") << ktBinary << QByteArray("x") << 3 << "boolean";
        QTest::newRow("Int64 of date") << ktDateTime << QByteArray() << 1 << "Int64";
        QTest::newRow("string of unknown code") << TrsKeyType(11) << QByteArray() << 4 << "string";
    }
    void conversionErrorsNameKeyPathAndType() {
        QFETCH(TrsKeyType, kind);
        QFETCH(QByteArray, data);
        QFETCH(int, read);
        QFETCH(QString, word);
        TrsStorage store;
        store.WriteInteger("\\login\\chkautologin.Checked", 0);
        TrsKeyItem& k = store.KeyItems(0);
        k.Kind = kind;
        k.Data = data.toStdString();
        TrsKeyWrapper& w = store.KeyWrapper();
        QString message = ErrorOf([&] {
            switch (read) {
            case 0:
                w.AsInteger();
                break;
            case 1:
                w.AsInt64();
                break;
            case 2:
                w.AsFloat();
                break;
            case 3:
                w.AsBoolean();
                break;
            default:
                w.AsString();
                break;
            }
        });
        QCOMPARE(message, "TrsStorage get key value error: Can't read value of key "
                          "\"\\login\\chkautologin.Checked\" as " +
                              word + " type.");
    }

    // Text that cannot be parsed raises EConvertError with the platform's wording, not the storage
    // error that names the key. Callers that handle bad values have to expect both. AsInt64 shares
    // the message of AsInteger.
    void textParsingRaisesPlatformError() {
        TrsKeyItem k = Record(ktString, 0, "12x");
        TrsKeyWrapper w;
        w.SetItem(&k);
        try {
            w.AsInteger();
            QFAIL("no error");
        } catch (const EConvertError& e) {
            QCOMPARE(e.Message(), std::string("'12x' is not a valid integer value"));
        }
        try {
            w.AsInt64();
            QFAIL("no error");
        } catch (const EConvertError& e) {
            QCOMPARE(e.Message(), std::string("'12x' is not a valid integer value"));
        }
        try {
            w.AsFloat();
            QFAIL("no error");
        } catch (const EConvertError& e) {
            QCOMPARE(e.Message(), std::string("'12x' is not a valid floating point value"));
        }
        // The wrapper points at k and keeps no copy of the value, so new Data is seen without
        // another SetItem.
        k.Data = "-2.5";
        QCOMPARE(w.AsFloat(), -2.5);
        k.Data = "-2147483648";
        QCOMPARE(w.AsInteger(), INT32_MIN);
    }

    void booleanTexts_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("TRUE") << QByteArray("TRUE") << true;
        QTest::newRow("False") << QByteArray("False") << false;
        QTest::newRow("fALSE") << QByteArray("fALSE") << false;
    }
    void booleanTexts() {
        QFETCH(QByteArray, text);
        QFETCH(bool, expected);
        TrsKeyItem k = Record(ktString, 0, text.toStdString());
        TrsKeyWrapper w;
        w.SetItem(&k);
        QCOMPARE(w.AsBoolean(), expected);
    }

    // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Floats, dates and currency
    // must agree on this.
    void roundingIsBankers_data() {
        QTest::addColumn<TrsKeyType>("kind");
        QTest::addColumn<qint64>("raw");
        QTest::addColumn<int>("integer");
        QTest::newRow("2.5") << ktFloat << qint64(Bits(2.5)) << 2;
        QTest::newRow("3.5") << ktFloat << qint64(Bits(3.5)) << 4;
        QTest::newRow("-2.5") << ktFloat << qint64(Bits(-2.5)) << -2;
        QTest::newRow("2.6") << ktFloat << qint64(Bits(2.6)) << 3;
        QTest::newRow("date 1.75") << ktDateTime << qint64(Bits(1.75)) << 2;
        QTest::newRow("currency 2.5") << ktCurrency << 25000LL << 2;
        QTest::newRow("currency 3.5") << ktCurrency << 35000LL << 4;
        QTest::newRow("currency -2.5") << ktCurrency << -25000LL << -2;
        // Just past the half, the even rule no longer applies: -25001 is -2.5001 and gives -3,
        // while -25000 gives -2.
        QTest::newRow("currency -2.5001") << ktCurrency << -25001LL << -3;
        // Values beyond 32 bits are cut, not refused: 4294967297 is 2 to the power 32 plus 1, so
        // its low 32 bits give 1.
        QTest::newRow("float low 32 bits") << ktFloat << qint64(Bits(4294967297.0)) << 1;
        QTest::newRow("int64 low 32 bits") << ktInt64 << ((1LL << 32) + 5) << 5;
    }
    void roundingIsBankers() {
        QFETCH(TrsKeyType, kind);
        QFETCH(qint64, raw);
        QFETCH(int, integer);
        TrsKeyItem k = Record(kind, raw);
        TrsKeyWrapper w;
        w.SetItem(&k);
        QCOMPARE(w.AsInteger(), integer);
    }

    // Rounding goes through a 64-bit integer range, so a value that has no place in it, such as
    // NaN or 1e300, must raise a storage error instead of returning some number.
    void unroundableFloatIsAnError() {
        TrsStorage store;
        store.WriteFloat("\\f", std::numeric_limits<double>::quiet_NaN());
        QVERIFY(!ErrorOf([&] { store.KeyWrapper().AsInteger(); }).isEmpty());
        store.WriteFloat("\\f", 1e300);
        QVERIFY(!ErrorOf([&] { store.KeyWrapper().AsInt64(); }).isEmpty());
    }

    void otherConversions() {
        TrsKeyItem k;
        TrsKeyWrapper w;
        w.SetItem(&k);
        k.Kind = ktBinary;
        // The length is passed because the data contains zero bytes. The lowest byte comes first,
        // so 01 00 00 00 reads as 1.
        k.Data = std::string("\x01\x00\x00\x00", 4);
        QCOMPARE(w.AsInteger(), 1);
        k.Data = std::string("\x02\x00\x00\x00\x00\x00\x00\x80", 8);
        QCOMPARE(w.AsInt64(), int64_t(0x8000000000000002ull));
        double d = 6.25;
        k.Data.assign(reinterpret_cast<const char*>(&d), 8);
        QCOMPARE(w.AsFloat(), 6.25);
        // A setter replaces the kind as well, so the binary record is now an integer and the bytes
        // from before no longer matter. Reading it as Int64 has to extend the sign.
        w.SetAsInteger(-3);
        QCOMPARE(w.AsInt64(), int64_t(-3));
        QCOMPARE(w.AsFloat(), -3.0);
        QVERIFY(w.AsBoolean());
        w.SetAsBoolean(true);
        QCOMPARE(w.AsString(), std::string("True"));
        QCOMPARE(w.AsInteger(), 1);
        // SetAsBoolean stores true with all 32 bits set, yet AsInteger reports 1. Code that reads
        // the slot directly must test for nonzero and not compare with 1.
        QCOMPARE(k.ValueInt32(), -1);
        // AsBoolean looks at the raw bits and not at the number: -0.0 equals zero but has its sign
        // bit set, so it counts as true.
        w.SetAsFloat(-0.0);
        QVERIFY(w.AsBoolean()); // a bit is set
        w.SetAsFloat(0.0);
        QVERIFY(!w.AsBoolean());
        // The low 32 bits of this value are all zero, so AsBoolean gives true only if it tests the
        // full 64 bits.
        w.SetAsInt64(int64_t(1) << 40);
        QCOMPARE(w.AsFloat(), 1099511627776.0);
        QVERIFY(w.AsBoolean());
        k.Kind = ktCurrency;
        k.SetValueInt64(-12345);
        QCOMPARE(w.AsFloat(), -1.2345);
        QCOMPARE(w.AsInt64(), int64_t(-1));
    }

    void variantRead_data() {
        QTest::addColumn<TrsKeyType>("kind");
        QTest::addColumn<qint64>("raw");
        QTest::addColumn<int>("varType");
        QTest::newRow("empty") << ktEmpty << 0LL << int(varEmpty);
        // Kinds without a matching variant type, points and unknown codes, read as an empty
        // variant and raise nothing, whereas AsString raises an error for an unknown code.
        QTest::newRow("point") << ktPoint << 5LL << int(varEmpty);
        QTest::newRow("unknown") << TrsKeyType(12) << 5LL << int(varEmpty);
        QTest::newRow("text") << ktString << 0LL << int(varString);
        QTest::newRow("binary") << ktBinary << 0LL << int(varString);
        QTest::newRow("integer") << ktInteger << 5LL << int(varInteger);
        QTest::newRow("reserved") << ktReserved << 5LL << int(varInteger);
        QTest::newRow("float") << ktFloat << qint64(Bits(1.5)) << int(varDouble);
        QTest::newRow("currency") << ktCurrency << 5LL << int(varCurrency);
        QTest::newRow("date") << ktDateTime << qint64(Bits(1.5)) << int(varDate);
        QTest::newRow("boolean") << ktBoolean << -1LL << int(varBoolean);
        QTest::newRow("int64") << ktInt64 << 5LL << int(varInt64);
    }
    void variantRead() {
        QFETCH(TrsKeyType, kind);
        QFETCH(qint64, raw);
        QFETCH(int, varType);
        // The same bytes are given to all kinds, although only text and binary use them; the other
        // rows show that they do not disturb the result.
        TrsKeyItem k = Record(kind, raw, "ab");
        TrsKeyWrapper w;
        w.SetItem(&k);
        TVariant v = w.AsVariant();
        QCOMPARE(int(v.VarType()), varType);
        if (kind == ktBoolean)
            QCOMPARE(v.ToBoolean(), true);
        if (kind == ktBinary)
            QCOMPARE(v.StringValue(), std::string("ab"));
    }

    void variantWrite_data() {
        // Index into the values array in variantWrite. The rows and that array have to stay in the
        // same order.
        QTest::addColumn<int>("which");
        QTest::addColumn<TrsKeyType>("kind");
        QTest::addColumn<qint64>("raw");
        QTest::newRow("empty") << 0 << ktEmpty << 0LL;
        QTest::newRow("null") << 1 << ktEmpty << 0LL;
        // Small integers are widened to 32 bits with their sign, and the upper half of the slot
        // stays zero, so -7 is stored as 4294967289.
        QTest::newRow("smallint") << 2 << ktInteger << qint64(uint32_t(-7));
        QTest::newRow("integer") << 3 << ktInteger << 70000LL;
        QTest::newRow("byte") << 4 << ktInteger << 200LL;
        QTest::newRow("single") << 5 << ktFloat << qint64(Bits(0.5));
        QTest::newRow("double") << 6 << ktFloat << qint64(Bits(0.25));
        QTest::newRow("currency") << 7 << ktCurrency << 15000LL;
        QTest::newRow("date") << 8 << ktDateTime << qint64(Bits(2.5));
        QTest::newRow("boolean") << 9 << ktBoolean << 1LL;
        QTest::newRow("int64") << 10 << ktInt64 << (1LL << 50);
    }
    void variantWrite() {
        QFETCH(int, which);
        QFETCH(TrsKeyType, kind);
        QFETCH(qint64, raw);
        const TVariant values[] = {TVariant(),
                                   TVariant::Null(),
                                   TVariant(int16_t(-7)),
                                   TVariant(int32_t(70000)),
                                   TVariant(uint8_t(200)),
                                   TVariant(0.5f),
                                   TVariant(0.25),
                                   TVariant(TCurrency::FromScaled(15000)),
                                   TVariant::FromDate(2.5),
                                   TVariant(true),
                                   TVariant(int64_t(1) << 50)};
        // Starting from a text record makes leftovers visible: after the write Data must be empty,
        // whichever type was written.
        TrsKeyItem k = Record(ktString, 0, "old");
        TrsKeyWrapper w;
        w.SetItem(&k);
        w.SetAsVariant(values[which]);
        QCOMPARE(k.Kind, kind);
        QCOMPARE(qint64(k.ValueInt64()), raw);
        QVERIFY(k.Data.empty());
    }

    void variantStringsBecomeAnsiText() {
        // The ANSI code page is a global setting and stays in force for the tests that run later.
        // Wide text is converted with it, two bytes per character here, while a byte string is
        // stored unchanged.
        TTextCodec::SetAnsiCodePage("GBK");
        TrsKeyItem k;
        TrsKeyWrapper w;
        w.SetItem(&k);
        w.SetAsVariant(TVariant(std::u16string(u"\u767b\u5f55")));
        QCOMPARE(k.Kind, ktString);
        QCOMPARE(k.Data, std::string("\xb5\xc7\xc2\xbc"));
        w.SetAsVariant(TVariant(std::string("bytes")));
        QCOMPARE(k.Data, std::string("bytes"));
    }

    void hexTextLines() {
        std::string b28(28, '\x5a');
        TrsKeyItem k = Record(ktBinary, 0, b28);
        TrsKeyWrapper w;
        w.SetItem(&k);
        std::string line26;
        for (int i = 0; i < 26; ++i)
            line26 += "5A,";
        // A full line holds 26 bytes, and the comma stays in front of the break. The last byte has
        // no comma after it.
        QCOMPARE(w.AsString(), line26 + "\r\n5A,5A");
        // One byte more than a full line does not cause a break: 27 bytes stay together as 27 * 3
        // - 1 = 80 characters.
        k.Data.assign(27, '\x5a');
        std::string text = w.AsString();
        QCOMPARE(text.size(), size_t(80));
        QVERIFY(text.find('\r') == std::string::npos);
        // The last argument selects the compact form without commas.
        QCOMPARE(HexText("\x01\xfe", "\r\n", 0, true), std::string("01FE"));
        QCOMPARE(HexText("", "\r\n", 0, false), std::string());
    }

    void hexTextIniLayout() {
        // A value under the empty name: 24, 25, then up to 26 bytes per line.
        std::string bytes(60, '\x11');
        // The third argument is the width already used on the first line. With 6 used, the first
        // line takes 24 bytes instead of 26, and later lines are shortened by the indent in the
        // break text.
        std::string text = HexText(bytes, "\\\r\n  ", 0 + 6, false);
        std::vector<int> perLine;
        size_t start = 0;
        for (;;) {
            size_t end = text.find("\\\r\n  ", start);
            std::string line = text.substr(start, end == std::string::npos ? end : end - start);
            // A line of n bytes that ends in a comma has 3n characters, and the last line has 3n -
            // 1. Adding one before the division gives n for both.
            perLine.push_back(static_cast<int>((line.size() + 1) / 3));
            if (end == std::string::npos)
                break;
            // The break text has five characters: a backslash, CR, LF and two blanks.
            start = end + 5;
        }
        QCOMPARE(perLine, (std::vector<int>{24, 25, 11}));
        std::string fifty(50, '\x22');
        text = HexText(fifty, "\\\r\n  ", 6, false);
        // After the first 24 bytes 26 remain, and they share one line: 25 would fill it, but a
        // single last byte is not moved to a line of its own.
        QCOMPARE(text.find("\\\r\n  "), size_t(24 * 3));
        QCOMPARE(text.size(), size_t(24 * 3 + 5 + 26 * 3 - 1));
    }

    void raiseStorageErrorPrefixes_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("0") << 0 << "TrsStorage get key value error:";
        QTest::newRow("1") << 1 << "TrsXMLData parser error:";
        QTest::newRow("2") << 2 << "TrsStorage set key value error:";
        QTest::newRow("3") << 3 << "TrsSearch prepare search error:";
        QTest::newRow("4") << 4 << "TrsSearch error:";
        QTest::newRow("5") << 5 << "TrsRegData error:";
        QTest::newRow("6") << 6 << "Storage library error:";
        // Only the low seven bits select the prefix: 0x80 + 2 is 130, which is treated as 2. Codes
        // without a prefix of their own, such as 127, get the library text.
        QTest::newRow("high bit ignored") << 0x80 + 2 << "TrsStorage set key value error:";
        QTest::newRow("127") << 127 << "Storage library error:";
    }
    void raiseStorageErrorPrefixes() {
        QFETCH(int, kind);
        QFETCH(QString, prefix);
        QCOMPARE(ErrorOf([&] { RaiseStorageError(kind, "text"); }), prefix + " text");
    }

    void keyPaths() {
        TrsStorage store;
        store.WriteInteger("\\x", 1);
        // A key directly under the root gets two backslashes before its name, because the section
        // name between them is empty.
        QCOMPARE(store.KeyWrapper().KeyPath(), std::string("\\\\x"));
        store.WriteBoolean("\\login\\chkautologin.Checked", true);
        QCOMPARE(store.KeyWrapper().KeyPath(), std::string("\\login\\chkautologin.Checked"));
        // Sections inserted before it shift its index; the path stays right.
        store.CreateSection("\\a\\b");
        // CreateSection may move the wrapper, so the key is looked up again. The section added
        // next must then leave the wrapper on this key.
        QVERIFY(store.FindKey("\\login\\chkautologin.Checked", false) >= 0);
        store.CreateSection("\\Aa");
        QCOMPARE(store.KeyWrapper().KeyPath(), std::string("\\login\\chkautologin.Checked"));
        TrsKeyWrapper loose;
        // A copy of the record belongs to no section of the store, so the path is built as if the
        // key were under the root.
        TrsKeyItem k = store.KeyItems(0);
        loose.SetItem(&k);
        QCOMPARE(loose.KeyPath(), "\\\\" + k.Name);
    }

    void copyAndAssign() {
        TrsStorage store;
        store.WriteInteger("\\i", 5);
        // ReadBinary returns the number of bytes copied. An integer record has none, so the result
        // is 0 and not an error, the same as for an empty string.
        TMemoryStream out;
        QCOMPARE(store.ReadBinary("\\i", out), int64_t(0));
        store.WriteString("\\s", "");
        QCOMPARE(store.ReadBinary("\\s", out), int64_t(0));
        QCOMPARE(out.Size(), int64_t(0));
        store.WriteString("\\s", "xyz");
        QCOMPARE(store.ReadBinary("\\s", out), int64_t(3));
        QCOMPARE(out.ToString(), std::string("xyz"));
        // The target starts with another kind and old bytes, so the checks show that assigning
        // replaces both. Assigning an integer must also empty Data.
        TrsKeyItem target = Record(ktBinary, 0, "old bytes");
        store.FindKey("\\s", false);
        store.KeyWrapper().AssignValueTo(target);
        QCOMPARE(target.Kind, ktString);
        QCOMPARE(target.Data, std::string("xyz"));
        store.FindKey("\\i", false);
        store.KeyWrapper().AssignValueTo(target);
        QCOMPARE(target.Kind, ktInteger);
        QVERIFY(target.Data.empty());
        QCOMPARE(target.ValueInt32(), 5);
        // Clearing sets the value to zero but keeps the kind, so the key remains an integer.
        store.KeyWrapper().ClearValue();
        QCOMPARE(store.KeyWrapper().Item()->Kind, ktInteger);
        QCOMPARE(store.KeyWrapper().AsInteger(), 0);
    }

    void propertiesRoundTrip() {
        TSample a;
        a.Width = 320;
        a.Caption = "cap";
        a.Hint = std::u16string(1, char16_t(0x767b));
        a.Ratio = 0.75;
        a.Visible = true;
        TrsStorage store;
        // Passing true creates the key when it is absent; passing false only looks it up. The
        // wrapper must be on a key before properties are written, because writing without an item
        // does nothing.
        store.FindKey("\\props", true);
        QVERIFY(store.KeyWrapper().WriteProperties(&a));
        QCOMPARE(store.KeyItems(0).Kind, ktBinary);
        TSample b;
        store.FindKey("\\props", false);
        QVERIFY(store.KeyWrapper().ReadProperties(&b));
        QCOMPARE(b.Width, 320);
        QCOMPARE(b.Caption, std::string("cap"));
        QCOMPARE(b.Hint, std::u16string(u"\u767b"));
        QCOMPARE(b.Ratio, 0.75);
        QCOMPARE(b.Visible, true);
        // A non-text value has no bytes: nothing is read.
        store.WriteInteger("\\props", 3);
        TSample c;
        // Success here means that no error occurred, not that properties were set; c keeps its
        // initial values. ReadComponent treats the same kind of record as an error.
        QVERIFY(store.KeyWrapper().ReadProperties(&c));
        QCOMPARE(c.Width, 0);
    }

    void componentRoundTripAndEmptyFailure() {
        TSample a;
        a.SetName("edit1");
        a.Width = 9;
        TrsStorage store;
        store.FindKey("\\comp", true);
        store.KeyWrapper().WriteComponent(&a);
        TSample b;
        // The component passed in is filled and returned. The cast gives both sides of QCOMPARE
        // the same pointer type.
        QCOMPARE(store.KeyWrapper().ReadComponent(&b), static_cast<TComponent*>(&b));
        QCOMPARE(b.Name(), std::string("edit1"));
        QCOMPARE(b.Width, 9);
        store.WriteInteger("\\comp", 1);
        QVERIFY_THROWS_EXCEPTION(EReadError, store.KeyWrapper().ReadComponent(&b));
        // A cut stream fails too, without reading past its end.
        store.FindKey("\\comp", false);
        store.KeyWrapper().WriteComponent(&a);
        // The bytes are copied first because the loop overwrites the stored record. Each cut from
        // 0 to size - 1 must raise EReadError, so a check on the empty case alone would not be
        // enough.
        std::string bytes = store.KeyItems(0).Data;
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            store.KeyItems(0).Data = bytes.substr(0, cut);
            QVERIFY_THROWS_EXCEPTION(EReadError, store.KeyWrapper().ReadComponent(&b));
        }
    }

    void unknownPropertyIsAReadError() {
        // Publishes a name that TSample does not accept. Writing succeeds, and the mismatch shows
        // only when the stream is read into the other class.
        class TOther : public TComponent {
        public:
            void GetPublishedProperties(std::vector<TPublishedValue>& list) const override {
                list.push_back({"Missing", TVariant(int32_t(1))});
            }
        } other;
        TrsStorage store;
        store.FindKey("\\p", true);
        store.KeyWrapper().WriteProperties(&other);
        TSample target;
        QVERIFY_THROWS_EXCEPTION(EReadError, store.KeyWrapper().ReadProperties(&target));
    }

    // A wrapper without SetItem must ignore writes and not follow a null record. Reading gives an
    // empty string, and the path is just the two backslashes of the root.
    void writesWithoutItemDoNothing() {
        TrsKeyWrapper w;
        w.SetAsString("x");
        w.SetBinary("ab", 2);
        QCOMPARE(w.AsString(), std::string());
        QCOMPARE(w.KeyPath(), std::string("\\\\"));
    }
};

// The macro creates an application object without a GUI. The moc output follows because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRsKeyWrapper)
#include "tst_rskeywrapper.moc"
