#include "platform/core/FormatSettings.h"

#include <QtTest>

#include <cmath>

namespace {

TFormatSettings Settings(char decimal) {
    TFormatSettings fs;
    fs.DecimalSeparator = decimal;
    fs.DateSeparator = '/';
    fs.TimeSeparator = ':';
    fs.ShortDateFormat = "yyyy/m/d";
    fs.LongTimeFormat = "h:nn:ss";
    return fs;
}

template <typename F>
QString ConvertErrorOf(F f) {
    try {
        f();
    } catch (const EConvertError& e) {
        return QString::fromStdString(e.Message());
    }
    return QString();
}

} // namespace

class TestFormatSettings : public QObject {
    Q_OBJECT

private slots:
    void integers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok32");
        QTest::addColumn<qint64>("value");
        QTest::newRow("plain") << "123" << true << 123LL;
        QTest::newRow("signs") << "-7" << true << -7LL;
        QTest::newRow("plus") << "+7" << true << 7LL;
        QTest::newRow("int32 max") << "2147483647" << true << 2147483647LL;
        QTest::newRow("int32 min") << "-2147483648" << true << -2147483648LL;
        QTest::newRow("beyond int32") << "2147483648" << false << 2147483648LL;
        QTest::newRow("int64 min") << "-9223372036854775808" << false
                                   << std::numeric_limits<qint64>::min();
    }
    void integers() {
        QFETCH(QString, text);
        QFETCH(bool, ok32);
        QFETCH(qint64, value);
        int32_t v32 = 0;
        QCOMPARE(TryStrToInt(text.toStdString(), v32), ok32);
        if (ok32)
            QCOMPARE(qint64(v32), value);
        QCOMPARE(qint64(StrToInt64(text.toStdString())), value);
    }

    void badIntegers_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("sign only") << "-";
        QTest::newRow("blank") << " 1";
        QTest::newRow("letters") << "12a";
        QTest::newRow("int64 overflow") << "9223372036854775808";
        QTest::newRow("float") << "1.0";
    }
    void badIntegers() {
        QFETCH(QString, text);
        QCOMPARE(ConvertErrorOf([&] { StrToInt64(text.toStdString()); }),
                 "'" + text + "' is not a valid integer value");
        QCOMPARE(ConvertErrorOf([&] { StrToInt(text.toStdString()); }),
                 "'" + text + "' is not a valid integer value");
    }

    void floatsUseTheDecimalSeparator() {
        TFormatSettings comma = Settings(',');
        QCOMPARE(StrToFloat("2,5", comma), 2.5);
        QCOMPARE(ConvertErrorOf([&] { StrToFloat("2.5", comma); }),
                 QString("'2.5' is not a valid floating point value"));
        TFormatSettings point = Settings('.');
        QCOMPARE(StrToFloat(" -1.5e3 ", point), -1500.0);
        QCOMPARE(StrToFloat("1E-400", point), 0.0);
        QVERIFY(!ConvertErrorOf([&] { StrToFloat("1e400", point); }).isEmpty());
        QVERIFY(!ConvertErrorOf([&] { StrToFloat("", point); }).isEmpty());
        QVERIFY(!ConvertErrorOf([&] { StrToFloat("1e", point); }).isEmpty());
        QVERIFY(!ConvertErrorOf([&] { StrToFloat(".", point); }).isEmpty());
        QCOMPARE(StrToFloat(".5", point), 0.5);
    }

    void floatText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("hundred") << 100.0 << "100";
        QTest::newRow("half") << 2.5 << "2,5";
        QTest::newRow("negative") << -0.125 << "-0,125";
        QTest::newRow("15 digits") << 123456789012345.0 << "123456789012345";
        QTest::newRow("16 integer digits") << 1234567890123456.0 << "1,23456789012346E15";
        QTest::newRow("smallest fixed") << 0.00001 << "0,00001";
        QTest::newRow("below") << 0.000009 << "9E-6";
        QTest::newRow("rounded to 15") << 0.1 + 0.2 << "0,3";
        QTest::newRow("nan") << std::nan("") << "NAN";
        QTest::newRow("inf") << -HUGE_VAL << "-INF";
    }
    void floatText() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(FloatToStr(value, Settings(','))), text);
    }

    void currency() {
        TFormatSettings fs = Settings('.');
        QCOMPARE(CurrToStr(TCurrency::FromScaled(12345), fs), std::string("1.2345"));
        QCOMPARE(CurrToStr(TCurrency::FromScaled(-5000), fs), std::string("-0.5"));
        QCOMPARE(CurrToStr(TCurrency::FromScaled(INT64_MIN), fs),
                 std::string("-922337203685477.5808"));
        QCOMPARE(StrToCurr("1.23455", fs).Scaled, int64_t(12346)); // half to even
        QCOMPARE(StrToCurr("1.23445", fs).Scaled, int64_t(12344));
        QVERIFY(!ConvertErrorOf([&] { StrToCurr("1e300", fs); }).isEmpty());
    }

    void dates() {
        QCOMPARE(EncodeDate(1899, 12, 30), 0.0);
        QCOMPARE(EncodeDate(1900, 1, 1), 2.0);
        QCOMPARE(EncodeDate(2010, 9, 17), 40438.0);
        QCOMPARE(EncodeTime(12, 0, 0, 0), 0.5);
        int y, m, d, h, n, s, ms;
        DecodeDate(40438.75, y, m, d);
        QCOMPARE(QList<int>({y, m, d}), QList<int>({2010, 9, 17}));
        DecodeTime(EncodeTime(8, 5, 3, 7), h, n, s, ms);
        QCOMPARE(QList<int>({h, n, s, ms}), QList<int>({8, 5, 3, 7}));
        DecodeDate(-1.0, y, m, d);
        QCOMPARE(QList<int>({y, m, d}), QList<int>({1899, 12, 29}));
        DecodeDate(EncodeDate(2000, 2, 29), y, m, d);
        QCOMPARE(QList<int>({y, m, d}), QList<int>({2000, 2, 29}));
        DecodeDate(EncodeDate(1, 1, 1), y, m, d);
        QCOMPARE(QList<int>({y, m, d}), QList<int>({1, 1, 1}));
        DecodeDate(EncodeDate(9999, 12, 31), y, m, d);
        QCOMPARE(QList<int>({y, m, d}), QList<int>({9999, 12, 31}));
        QCOMPARE(ConvertErrorOf([] { EncodeDate(2001, 2, 29); }),
                 QString("Invalid argument to date encode"));
        QCOMPARE(ConvertErrorOf([] { EncodeTime(24, 0, 0, 0); }),
                 QString("Invalid argument to time encode"));
    }

    void dateTimeText() {
        TFormatSettings fs = Settings('.');
        TDateTime v = EncodeDate(2010, 9, 17) + EncodeTime(8, 5, 3, 0);
        QCOMPARE(DateTimeToStr(v, fs), std::string("2010/9/17 8:05:03"));
        QCOMPARE(DateTimeToStr(EncodeDate(2010, 9, 17), fs), std::string("2010/9/17"));
        QCOMPARE(StrToDateTime("2010/9/17 8:05:03", fs), v);
        QCOMPARE(StrToDateTime("2010/09/17", fs), EncodeDate(2010, 9, 17));
        fs.ShortDateFormat = "dd.mm.yyyy";
        fs.DateSeparator = '.';
        fs.LongTimeFormat = "hh:nn:ss ampm";
        QCOMPARE(DateTimeToStr(EncodeDate(2010, 9, 17) + EncodeTime(15, 0, 0, 0), fs),
                 std::string("17.09.2010 03:00:00 PM"));
        QCOMPARE(StrToDateTime("17.09.2010 03:00:00 PM", fs),
                 EncodeDate(2010, 9, 17) + EncodeTime(15, 0, 0, 0));
        QCOMPARE(ConvertErrorOf([&] { StrToDateTime("31.02.2010", fs); }),
                 QString("'31.02.2010' is not a valid date and time"));
        QVERIFY(!ConvertErrorOf([&] { StrToDateTime("yesterday", fs); }).isEmpty());
        QVERIFY(!ConvertErrorOf([&] { StrToDateTime("17.09.2010 25:00", fs); }).isEmpty());
        QCOMPARE(FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss.zzz", v + 0.007 / 86400, fs),
                 std::string("2010-09-17T08:05:03.007"));
    }

    void currentSettingsCanBeReplaced() {
        TFormatSettings saved = TFormatSettings::Current();
        TFormatSettings::SetCurrent(Settings(','));
        QCOMPARE(FloatToStr(1.5), std::string("1,5"));
        TFormatSettings::SetCurrent(saved);
        QCOMPARE(TFormatSettings::Current().DecimalSeparator, saved.DecimalSeparator);
    }

    void userLocaleGivesUsableFormats() {
        // The tests run under C.UTF-8: a point, and a date order the parser can read back.
        TFormatSettings fs = TFormatSettings::FromUserLocale();
        QCOMPARE(fs.DecimalSeparator, '.');
        TDateTime v = EncodeDate(2024, 3, 9) + EncodeTime(13, 4, 5, 0);
        QCOMPARE(StrToDateTime(DateTimeToStr(v, fs), fs), v);
    }

    void bankersRound() {
        int64_t r = 0;
        QVERIFY(TryBankersRound(2.5, r));
        QCOMPARE(r, int64_t(2));
        QVERIFY(TryBankersRound(-3.5, r));
        QCOMPARE(r, int64_t(-4));
        QVERIFY(TryBankersRound(-0.4, r));
        QCOMPARE(r, int64_t(0));
        QVERIFY(!TryBankersRound(std::nan(""), r));
        QVERIFY(!TryBankersRound(9.3e18, r));
        QVERIFY(TryBankersRound(-9223372036854775808.0, r));
        QCOMPARE(r, INT64_MIN);
    }
};

QTEST_GUILESS_MAIN(TestFormatSettings)
#include "tst_formatsettings.moc"
