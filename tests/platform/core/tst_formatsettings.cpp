/*
 * Checks conversions between text and integers, floating point numbers, currency amounts and
 * dates, and the settings that steer them. The tests of float, currency and date texts pass in
 * their own TFormatSettings, so the user's locale has no part in the outcome; two others replace
 * the shared current settings and put the old ones back at their end. Errors are observed through
 * ConvertErrorOf, which turns a thrown EConvertError into its message. Many cases sit right at a
 * limit, and several write a value and read it back to show that the two directions agree.
 */
#include "platform/core/FormatSettings.h"

#include <QtTest>

#include <cmath>
#include <limits>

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

// An empty result means that no EConvertError was thrown, so a check for a non-empty one proves
// both the exception and its message. Other exception types pass through and fail the test.
template <typename F> QString ConvertErrorOf(F f) {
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
        // A streamed value must have exactly the type of its column, hence the LL suffixes in the
        // rows: a plain int would not match qint64.
        QTest::addColumn<qint64>("value");
        QTest::newRow("plain") << "123" << true << 123LL;
        QTest::newRow("signs") << "-7" << true << -7LL;
        QTest::newRow("plus") << "+7" << true << 7LL;
        QTest::newRow("int32 max") << "2147483647" << true << 2147483647LL;
        QTest::newRow("int32 min") << "-2147483648" << true << -2147483648LL;
        // One above the 32-bit maximum: TryStrToInt returns false while StrToInt64 still reads it,
        // so the value column is used even where ok32 is false.
        QTest::newRow("beyond int32") << "2147483648" << false << 2147483648LL;
        QTest::newRow("int64 min")
            << "-9223372036854775808" << false << std::numeric_limits<qint64>::min();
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
        // The integer readers refuse a blank, whereas the float and currency readers accept blanks
        // around the number.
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
        // Too small and too large are treated differently: 1E-400 is below the smallest double and
        // becomes 0, while 1e400 is beyond the largest and throws.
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
        // Fifteen significant digits are kept. This number has sixteen before the separator, so
        // its end 3456 is rounded to 346 and the text changes to exponent form.
        QTest::newRow("16 integer digits") << 1234567890123456.0 << "1,23456789012346E15";
        // The switch at the small end lies here: 0.00001 is still written in fixed form, while
        // 0.000009 becomes 9E-6.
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
        // The magnitude of INT64_MIN does not fit in an int64_t, so a writer that simply negated
        // the scaled value would overflow here.
        QCOMPARE(CurrToStr(TCurrency::FromScaled(INT64_MIN), fs),
                 std::string("-922337203685477.5808"));
        // Scaled counts ten-thousandths. 1.23455 is 12345.5 of them and goes to the even 12346;
        // 1.23445 is 12344.5 and goes down to 12344.
        QCOMPARE(StrToCurr("1.23455", fs).Scaled, int64_t(12346)); // half to even
        QCOMPARE(StrToCurr("1.23445", fs).Scaled, int64_t(12344));
        QVERIFY(!ConvertErrorOf([&] { StrToCurr("1e300", fs); }).isEmpty());
    }

    void currencyText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<char>("separator");
        QTest::addColumn<qint64>("scaled");
        // The separator is the last parameter so that it can have a default, but it is streamed
        // second, in the order of the columns.
        auto row = [](const char* name, const char* text, qint64 scaled, char separator = '.') {
            QTest::newRow(name) << QString(text) << separator << scaled;
        };
        row("largest", "922337203685477.5807", std::numeric_limits<qint64>::max());
        row("smallest", "-922337203685477.5808", std::numeric_limits<qint64>::min());
        // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, so reading
        // the amount through a double would lose the last digit.
        row("beyond a double's digits", "900719925474.0993", 9007199254740993LL);
        row("eighteen digits", "123456789012345.6789", 1234567890123456789LL);
        row("fifth decimal half to even, down", "0.00005", 0);
        row("fifth decimal half to even, up", "0.00015", 2);
        row("more than half", "0.000050001", 1);
        row("less than half", "1.2345499999", 12345);
        row("negative half to even", "-1.23455", -12346);
        row("negative half to zero", "-0.00005", 0);
        row("largest with a digit below half", "922337203685477.58074",
            std::numeric_limits<qint64>::max());
        // The range applies after rounding. In scaled units this is -9223372036854775808.5, which
        // goes to the even neighbour, the minimum, and fits. At the other end
        // 9223372036854775807.5 rounds up out of range, so it is among the bad texts.
        row("smallest with an even half", "-922337203685477.58085",
            std::numeric_limits<qint64>::min());
        row("plus", "+7", 70000);
        row("blanks around", "  12.5 ", 125000);
        row("exponent", "1E3", 10000000);
        row("negative exponent", "1.5e-4", 2);
        row("tiny", "1e-300", 0);
        row("many leading zeros", "000000000000000000000012.5", 125000);
        row("separator first", ".5", 5000);
        row("separator last", "5.", 50000);
        row("zero", "-0", 0);
        row("comma", "2,5", 25000, ',');
    }
    void currencyText() {
        QFETCH(QString, text);
        QFETCH(char, separator);
        QFETCH(qint64, scaled);
        QCOMPARE(qint64(StrToCurr(text.toStdString(), Settings(separator)).Scaled), scaled);
        // Every amount the writer produces reads back exactly.
        const TFormatSettings fs = Settings(separator);
        const std::string written = CurrToStr(TCurrency::FromScaled(scaled), fs);
        QCOMPARE(qint64(StrToCurr(written, fs).Scaled), scaled);
    }

    void badCurrencyText_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("above the largest") << "922337203685477.5808";
        QTest::newRow("below the smallest") << "-922337203685477.5809";
        QTest::newRow("rounds above the largest") << "922337203685477.58075";
        QTest::newRow("twenty digits") << "99999999999999999999";
        QTest::newRow("huge exponent") << "1e300";
        QTest::newRow("exponent without digits") << "1e";
        QTest::newRow("letters") << "x";
        QTest::newRow("empty") << "";
        QTest::newRow("two separators") << "1.2.3";
        QTest::newRow("two signs") << "--1";
        QTest::newRow("other separator") << "2,5";
    }
    void badCurrencyText() {
        QFETCH(QString, text);
        TCurrency v;
        QVERIFY(!TryStrToCurr(text.toStdString(), v, Settings('.')));
        // The message quotes the text itself, not a number made of it.
        QCOMPARE(ConvertErrorOf([&] { StrToCurr(text.toStdString(), Settings('.')); }),
                 "'" + text + "' is not a valid floating point value");
    }

    void midnightCarriesToTheNextDay_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QList<int>>("parts");
        QTest::addColumn<QString>("text");
        // A day has 86,400,000 ms, so this fraction lies 0.4 ms before midnight, and rounding to
        // whole milliseconds reaches the next day.
        const double lastHalfMs = (86400000.0 - 0.4) / 86400000.0;
        QTest::newRow("rounds to midnight") << EncodeDate(2010, 9, 17) + lastHalfMs
                                            << QList<int>{2010, 9, 18, 0, 0, 0, 0} << "2010/9/18";
        QTest::newRow("into the next year") << EncodeDate(2010, 12, 31) + lastHalfMs
                                            << QList<int>{2011, 1, 1, 0, 0, 0, 0} << "2011/1/1";
        // Before day zero the date value is negative and the size of its fraction gives the time,
        // so the fraction is subtracted. The carry must still lead to the later day, 16 June, and
        // not to the 14th.
        QTest::newRow("before 1899") << EncodeDate(1850, 6, 15) - lastHalfMs
                                     << QList<int>{1850, 6, 16, 0, 0, 0, 0} << "1850/6/16";
        QTest::newRow("last millisecond stays")
            << EncodeDate(2010, 9, 17) + 86399999.0 / 86400000.0
            << QList<int>{2010, 9, 17, 23, 59, 59, 999} << "2010/9/17 23:59:59";
        QTest::newRow("into the last day") << EncodeDate(9999, 12, 30) + lastHalfMs
                                           << QList<int>{9999, 12, 31, 0, 0, 0, 0} << "9999/12/31";
        // There is no day after the last one.
        QTest::newRow("last day") << EncodeDate(9999, 12, 31) + lastHalfMs
                                  << QList<int>{9999, 12, 31, 23, 59, 59, 999}
                                  << "9999/12/31 23:59:59";
    }
    void midnightCarriesToTheNextDay() {
        QFETCH(double, value);
        QFETCH(QList<int>, parts);
        QFETCH(QString, text);
        int y, m, d, h, n, s, ms;
        // Date and time come from separate calls, yet both must apply the same carry. If only
        // DecodeTime did, the first row would give 17 September 00:00, almost a whole day early.
        DecodeDate(value, y, m, d);
        DecodeTime(value, h, n, s, ms);
        QCOMPARE(QList<int>({y, m, d, h, n, s, ms}), parts);
        TFormatSettings fs = Settings('.');
        fs.LongTimeFormat = "hh:nn:ss";
        // DateTimeToStr leaves out a midnight time, so the carried rows expect the date alone,
        // while FormatDateTime below writes every zero its pattern asks for.
        QCOMPARE(QString::fromStdString(DateTimeToStr(value, fs)), text);
        QCOMPARE(QString::fromStdString(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", value, fs)),
                 QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d", parts[0], parts[1],
                                   parts[2], parts[3], parts[4], parts[5], parts[6]));
    }

    void dates() {
        // Day zero is 30 December 1899. Earlier days are negative, as -1.0 for the 29th shows, and
        // the fraction is the part of the day, 0.5 for noon.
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
        // With ampm in the pattern, hh runs on the 12-hour clock: 15:00 is written as 03:00:00 PM,
        // and the parser needs the marker to get 15 back.
        fs.LongTimeFormat = "hh:nn:ss ampm";
        QCOMPARE(DateTimeToStr(EncodeDate(2010, 9, 17) + EncodeTime(15, 0, 0, 0), fs),
                 std::string("17.09.2010 03:00:00 PM"));
        QCOMPARE(StrToDateTime("17.09.2010 03:00:00 PM", fs),
                 EncodeDate(2010, 9, 17) + EncodeTime(15, 0, 0, 0));
        QCOMPARE(ConvertErrorOf([&] { StrToDateTime("31.02.2010", fs); }),
                 QString("'31.02.2010' is not a valid date and time"));
        QVERIFY(!ConvertErrorOf([&] { StrToDateTime("yesterday", fs); }).isEmpty());
        QVERIFY(!ConvertErrorOf([&] { StrToDateTime("17.09.2010 25:00", fs); }).isEmpty());
        // The quoted T is copied as it stands. The added 0.007 / 86400 is seven milliseconds
        // expressed as a fraction of a day.
        QCOMPARE(FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss.zzz", v + 0.007 / 86400, fs),
                 std::string("2010-09-17T08:05:03.007"));
    }

    void currentSettingsCanBeReplaced() {
        // The current settings outlive this test, so a copy is taken first and put back at the
        // end. FloatToStr without a settings argument reads them.
        TFormatSettings saved = TFormatSettings::Current();
        TFormatSettings::SetCurrent(Settings(','));
        QCOMPARE(FloatToStr(1.5), std::string("1,5"));
        TFormatSettings::SetCurrent(saved);
        QCOMPARE(TFormatSettings::Current().DecimalSeparator, saved.DecimalSeparator);
    }

    void currentIsASnapshot() {
        const TFormatSettings saved = TFormatSettings::Current();
        TFormatSettings::SetCurrent(Settings(','));
        // What a caller holds stays as it was taken, whatever changes the settings later.
        const TFormatSettings& taken = TFormatSettings::Current();
        TFormatSettings other = Settings('.');
        // std::string keeps short texts inside the object and long ones on the heap. Assigning a
        // long format in place would therefore alter the string that taken refers to, which the
        // checks below would notice.
        other.ShortDateFormat = "dd.mm.yyyy \"long enough to leave the small buffer\"";
        TFormatSettings::SetCurrent(other);
        QCOMPARE(taken.DecimalSeparator, ',');
        QCOMPARE(taken.ShortDateFormat, std::string("yyyy/m/d"));
        TFormatSettings::SetCurrent(saved);
    }

    void userLocaleGivesUsableFormats() {
        // The tests run under C.UTF-8: a point, and a date order the parser can read back.
        TFormatSettings fs = TFormatSettings::FromUserLocale();
        QCOMPARE(fs.DecimalSeparator, '.');
        // These values expose a mix-up: day 9 and month 3 could be swapped without giving an
        // invalid date, and hour 13 would come back as 1 if an am/pm marker were lost.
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
        // The limits are not symmetric: -2^63 fits and a double holds it exactly, while 9.3e18
        // lies above 2^63, about 9.22e18, and is refused, as NaN is.
        QVERIFY(TryBankersRound(-9223372036854775808.0, r));
        QCOMPARE(r, INT64_MIN);
    }
};

// This main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestFormatSettings)
#include "tst_formatsettings.moc"
