/*
 * Pins down how TVariant tags a value with its kind and converts between kinds. The construction
 * test shows which C++ type yields which kind; the conversion test shows the results, and the
 * errors raised when a value has no meaning or no room in the target. Number text and narrow
 * strings depend on process-wide settings, the decimal separator and the ANSI code page, so
 * initTestCase fixes both once before the tests run.
 */
#include "platform/core/FormatSettings.h"
#include "platform/core/TextCodec.h"
#include "platform/core/Variant.h"

#include <QtTest>

class TestVariant : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        TFormatSettings fs;
        fs.DecimalSeparator = '.';
        TFormatSettings::SetCurrent(fs);
        TTextCodec::SetAnsiCodePage("GBK");
    }

    void kindsAndValues() {
        QCOMPARE(TVariant().VarType(), varEmpty);
        QCOMPARE(TVariant::Null().VarType(), varNull);
        QCOMPARE(TVariant(int16_t(1)).VarType(), varSmallint);
        QCOMPARE(TVariant(int32_t(1)).VarType(), varInteger);
        QCOMPARE(TVariant(uint8_t(1)).VarType(), varByte);
        QCOMPARE(TVariant(int64_t(1)).VarType(), varInt64);
        QCOMPARE(TVariant(1.0f).VarType(), varSingle);
        QCOMPARE(TVariant(1.0).VarType(), varDouble);
        QCOMPARE(TVariant(TCurrency{1}).VarType(), varCurrency);
        QCOMPARE(TVariant::FromDate(1.0).VarType(), varDate);
        QCOMPARE(TVariant("a").VarType(), varString);
        QCOMPARE(TVariant(std::u16string(u"a")).VarType(), varOleStr);
        QCOMPARE(TVariant(true).VarType(), varBoolean);
        QVERIFY(TVariant(int32_t(3)) == TVariant(int32_t(3)));
        // Equality looks at the kind too: 3 as a 32-bit integer differs from 3 as a 64-bit one.
        QVERIFY(!(TVariant(int32_t(3)) == TVariant(int64_t(3))));
    }

    void conversions() {
        QCOMPARE(TVariant(int32_t(-5)).ToString(), std::string("-5"));
        QCOMPARE(TVariant(true).ToString(), std::string("True"));
        QCOMPARE(TVariant(2.5).ToString(), std::string("2.5"));
        // Scaled counts ten-thousandths: 15000 / 10000 is 1.5, and further down 1.25 becomes
        // 12500.
        QCOMPARE(TVariant(TCurrency{15000}).ToString(), std::string("1.5"));
        QCOMPARE(TVariant(std::u16string(u"\u767b")).ToString(), std::string("\xb5\xc7"));
        QCOMPARE(TVariant(std::string("\xb5\xc7")).ToWideString(), std::u16string(u"\u767b"));
        QCOMPARE(TVariant("42").ToInteger(), 42);
        QCOMPARE(TVariant("2.5").ToInt64(), int64_t(2));
        // Together with the line above this shows halves going to the even neighbour: 2.5 gives 2
        // and 3.5 gives 4.
        QCOMPARE(TVariant(3.5).ToInteger(), 4);
        QCOMPARE(TVariant("true").ToBoolean(), true);
        QCOMPARE(TVariant("0").ToBoolean(), false);
        QCOMPARE(TVariant().ToDouble(), 0.0);
        QCOMPARE(TVariant("1.25").ToCurrency().Scaled, int64_t(12500));
        // True converts to -1, all bits set, not to 1.
        QCOMPARE(TVariant(true).ToInteger(), -1);
        QVERIFY_THROWS_EXCEPTION(EConvertError, TVariant("x").ToDouble());
        QVERIFY_THROWS_EXCEPTION(EVariantError, TVariant::Null().ToString());
        QVERIFY_THROWS_EXCEPTION(EVariantError, TVariant("maybe").ToBoolean());
        // 2 to the 40th fits a 64-bit integer but not the 32 bits of ToInteger, so it must throw
        // instead of being cut.
        QVERIFY_THROWS_EXCEPTION(EVariantError, TVariant(int64_t(1) << 40).ToInteger());
        QVERIFY_THROWS_EXCEPTION(EVariantError, TVariant(1e300).ToInt64());
        QVERIFY_THROWS_EXCEPTION(EVariantError, TVariant(1.0).StringValue());
        try {
            TVariant::Null().ToInteger();
            QFAIL("no error");
        } catch (const EVariantError& e) {
            QCOMPARE(e.Message(), std::string("Could not convert variant of type (Null) into "
                                              "type (Int64)"));
        }
    }
};

QTEST_GUILESS_MAIN(TestVariant)
#include "tst_variant.moc"
