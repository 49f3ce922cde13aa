/*
 * Converts integers, floating point numbers, currency amounts and date-times to and from text,
 * using locale-dependent separators and formats where they apply. One process-wide
 * TFormatSettings, built from the user's locale on first use and guarded by a mutex, serves the
 * overloads that take no settings; the others work from their argument. The Try functions report
 * failure by returning false, and the throwing ones wrap them in EConvertError. Date-times are
 * doubles holding days from 1899-12-30 with the time as the fraction, and decoding goes through
 * SplitDateTime so that date and time agree on rounding.
 */
#include "platform/core/FormatSettings.h"

#include <cfenv>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <mutex>

namespace {

std::mutex gFormatMutex;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

bool SameTextAscii(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i]))
            return false;
    return true;
}

// Strips control characters as well as blanks from both ends. The cast to unsigned keeps UTF-8
// bytes, which are negative in a signed char, from counting as blanks.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

// Translates a strftime date or time format into the platform's letters; false when it holds
// anything the platform's formats cannot say.
bool TranslateFormat(const char* fmt, bool time, std::string& out, char& separator) {
    out.clear();
    separator = 0;
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%') {
            if (static_cast<unsigned char>(*p) >= 0x80)
                return false;
            char c = *p;
            if (c == '/' || c == ':' || c == '-' || c == '.') {
                // The first mark found becomes the separator and is written as the placeholder '/'
                // or ':', which FormatDateTime replaces again. A different mark stays as it is:
                // "%d.%m-%Y" gives "dd/mm-yyyy" with '.' as the separator.
                if (!separator)
                    separator = c;
                out += (c == separator) ? (time ? ':' : '/') : c;
            } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
                // Quoted, so that FormatDateTime copies the letter and does not read it as a
                // field.
                out += '"';
                out += c;
                out += '"';
            } else {
                out += c;
            }
            continue;
        }
        // A lone '%' at the end puts p on the terminating zero, which falls to the default case
        // and returns before the loop can step past it.
        ++p;
        if (*p == 'E' || *p == 'O')
            ++p;
        switch (*p) {
        case 'Y':
            out += "yyyy";
            break;
        case 'y':
            out += "yy";
            break;
        case 'm':
            out += "mm";
            break;
        case 'd':
            out += "dd";
            break;
        case 'e':
            out += "d";
            break;
        case 'H':
            out += "hh";
            break;
        case 'k':
            out += "h";
            break;
        case 'I':
            out += "hh";
            break;
        case 'l':
            out += "h";
            break;
        case 'M':
            // Minutes are nn here, since mm means the month unless an hour field comes before it.
            out += "nn";
            break;
        case 'S':
            out += "ss";
            break;
        case 'p':
            out += "ampm";
            break;
        case 'T':
            out += "hh:nn:ss";
            if (!separator)
                separator = ':';
            break;
        case 'R':
            out += "hh:nn";
            if (!separator)
                separator = ':';
            break;
        case 'r':
            out += "hh:nn:ss ampm";
            if (!separator)
                separator = ':';
            break;
        case 'D':
            out += "mm/dd/yy";
            if (!separator)
                separator = '/';
            break;
        case 'F':
            out += "yyyy/mm/dd";
            if (!separator)
                separator = '-';
            break;
        case '%':
            out += '%';
            break;
        default:
            return false;
        }
    }
    // A format without any mark, such as "%Y%m%d", still has to give the caller a separator.
    if (!separator)
        separator = time ? ':' : '/';
    return !out.empty();
}

// Returns the shared settings by reference without locking, so callers hold gFormatMutex for as
// long as they use the reference. The static is filled on the first call; when that call comes
// from SetCurrent, the locale is loaded and then overwritten.
TFormatSettings& CurrentRef() {
    static TFormatSettings settings = TFormatSettings::FromUserLocale();
    return settings;
}

// Takes an optional sign and then digits only: blanks, an empty text and a lone sign fail. value
// is written only on success.
bool ParseInt(const std::string& text, int64_t& value, int64_t lo, int64_t hi) {
    const char* b = text.data();
    const char* e = b + text.size();
    if (b == e)
        return false;
    bool negative = false;
    if (*b == '+' || *b == '-') {
        negative = *b == '-';
        ++b;
    }
    if (b == e)
        return false;
    // Accumulate negatively so that the lowest value fits.
    int64_t acc = 0;
    for (const char* p = b; p != e; ++p) {
        if (!IsDigit(*p))
            return false;
        int d = *p - '0';
        // Tests that acc * 10 - d stays at or above INT64_MIN without computing it. With acc at
        // -922337203685477580 a last digit 8 passes and reaches INT64_MIN exactly, while 9 makes
        // the right side -922337203685477579 and fails.
        if (acc < (INT64_MIN + d) / 10)
            return false;
        acc = acc * 10 - d;
    }
    if (!negative) {
        // INT64_MIN has no positive counterpart, so 9223372036854775808 without a minus is
        // refused.
        if (acc == INT64_MIN)
            return false;
        acc = -acc;
    }
    if (acc < lo || acc > hi)
        return false;
    value = acc;
    return true;
}

// month has to be 1 to 12, since it indexes the table; TryEncodeDate tests that range before it
// calls this.
int DaysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (month == 2 && IsLeapYear(year)) ? 29 : days[month - 1];
}

// Days from 0001-01-01 to the date (proleptic Gregorian), as the platform counts them.
int64_t DayNumber(int y, int m, int d) {
    // 0001-01-01 is day 1. The full years before y give 365 days each plus one per 4 years, less
    // one per 100, plus one per 400, and the months before m are added from the table.
    // DayNumber(1899, 12, 30) is 693230 + 334 + 30 = 693594, equal to DateDelta, which makes that
    // date zero.
    int64_t days = d;
    for (int i = 1; i < m; ++i)
        days += DaysInMonth(y, i);
    int64_t yy = y - 1;
    return yy * 365 + yy / 4 - yy / 100 + yy / 400 + days;
}

constexpr int64_t DateDelta = 693594; // days from 0001-01-01 to 1899-12-30, plus one
constexpr int64_t MSecsPerDay = 86400000;

// Whole days and milliseconds of the day, the way the platform splits a date-time.
void SplitDateTime(TDateTime v, int64_t& days, int64_t& msecs) {
    // The fraction is taken as a magnitude, so below zero the time still runs forward through the
    // day: -1.75 is day -1, 1899-12-29, at 18:00.
    double whole = std::trunc(v);
    double frac = std::fabs(v - whole);
    // The negated comparison catches NaN as well as values too large to convert; both become day 0
    // at midnight.
    if (!(std::fabs(whole) < 1e12)) {
        days = 0;
        msecs = 0;
        return;
    }
    days = static_cast<int64_t>(whole);
    msecs = static_cast<int64_t>(std::nearbyint(frac * MSecsPerDay));
    if (msecs >= MSecsPerDay) {
        // A time that rounds up to midnight is 00:00:00.000 of the next day. Past the last
        // day there is none, and the last millisecond of the day stays.
        const int64_t next = days + 1 + DateDelta;
        if (next >= 1 && next <= DayNumber(9999, 12, 31)) {
            days += 1;
            msecs = 0;
        } else {
            msecs = MSecsPerDay - 1;
        }
    }
}

std::string Pad(int value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    return buf;
}

} // namespace

TFormatSettings TFormatSettings::FromUserLocale() {
    TFormatSettings fs;
    // The empty name picks the locale from the user's environment without touching the
    // process-wide C locale. On failure the defaults of TFormatSettings stand.
    locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    if (!loc)
        return fs;
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    // DecimalSeparator is a single char, so a radix of several bytes or outside ASCII is passed
    // over.
    if (radix && radix[0] && !radix[1] && static_cast<unsigned char>(radix[0]) < 0x80)
        fs.DecimalSeparator = radix[0];
    std::string format;
    char sep = 0;
    // Format and separator are taken over together or not at all, because the '/' in the
    // translated text stands for this separator.
    if (TranslateFormat(nl_langinfo_l(D_FMT, loc), false, format, sep)) {
        fs.ShortDateFormat = format;
        fs.DateSeparator = sep;
    }
    if (TranslateFormat(nl_langinfo_l(T_FMT, loc), true, format, sep)) {
        fs.LongTimeFormat = format;
        fs.TimeSeparator = sep;
    }
    const char* am = nl_langinfo_l(AM_STR, loc);
    const char* pm = nl_langinfo_l(PM_STR, loc);
    auto ascii = [](const char* s) {
        for (; *s; ++s)
            if (static_cast<unsigned char>(*s) >= 0x80)
                return false;
        return true;
    };
    // Both marks must be present and ASCII, so a locale with empty ones keeps the defaults.
    if (am && pm && *am && *pm && ascii(am) && ascii(pm)) {
        fs.TimeAMString = am;
        fs.TimePMString = pm;
    }
    // The strings from nl_langinfo_l belong to loc, so they have been copied before it is freed.
    freelocale(loc);
    return fs;
}

// Returns a copy made under the lock, so the caller's settings do not change while it works with
// them.
TFormatSettings TFormatSettings::Current() {
    std::lock_guard lock(gFormatMutex);
    return CurrentRef();
}

char TFormatSettings::CurrentDecimalSeparator() {
    std::lock_guard lock(gFormatMutex);
    return CurrentRef().DecimalSeparator;
}

void TFormatSettings::SetCurrent(const TFormatSettings& Settings) {
    std::lock_guard lock(gFormatMutex);
    CurrentRef() = Settings;
}

bool TryStrToInt(const std::string& Text, int32_t& Value) {
    int64_t v = 0;
    if (!ParseInt(Text, v, INT32_MIN, INT32_MAX))
        return false;
    Value = static_cast<int32_t>(v);
    return true;
}

bool TryStrToInt64(const std::string& Text, int64_t& Value) {
    return ParseInt(Text, Value, INT64_MIN, INT64_MAX);
}

int32_t StrToInt(const std::string& Text) {
    int32_t v = 0;
    if (!TryStrToInt(Text, v))
        throw EConvertError("'" + Text + "' is not a valid integer value");
    return v;
}

int64_t StrToInt64(const std::string& Text) {
    int64_t v = 0;
    if (!TryStrToInt64(Text, v))
        throw EConvertError("'" + Text + "' is not a valid integer value");
    return v;
}

std::string IntToStr(int64_t Value) {
    return std::to_string(Value);
}

// Rewrites the text into the form std::from_chars expects, with '.' as the separator, and checks
// the syntax on the way. With ',' as Separator both "1," and ",5" pass, but a text without a
// mantissa digit fails, as does anything left over after the number.
static bool ParseFloat(const std::string& Text, double& Value, char Separator) {
    std::string s = Trim(Text);
    std::string plain;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        plain += s[i++];
    bool digits = false, separator = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (IsDigit(c)) {
            digits = true;
            plain += c;
        } else if (c == Separator && !separator) {
            separator = true;
            plain += '.';
        } else {
            break;
        }
    }
    if (!digits)
        return false;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        plain += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            plain += s[i++];
        bool expDigits = false;
        for (; i < s.size() && IsDigit(s[i]); ++i) {
            expDigits = true;
            plain += s[i];
        }
        if (!expDigits)
            return false;
    }
    if (i != s.size())
        return false;
    const char* b = plain.data();
    // std::from_chars accepts a leading minus but no plus.
    if (*b == '+')
        ++b;
    double v = 0;
    auto r = std::from_chars(b, plain.data() + plain.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow is an error; underflow reads as zero.
        if (plain.find("e-") == std::string::npos)
            return false;
        v = 0.0;
    } else if (r.ec != std::errc() || r.ptr != plain.data() + plain.size()) {
        return false;
    }
    Value = v;
    return true;
}

bool TryStrToFloat(const std::string& Text, double& Value, const TFormatSettings& Fs) {
    return ParseFloat(Text, Value, Fs.DecimalSeparator);
}

bool TryStrToFloat(const std::string& Text, double& Value) {
    return ParseFloat(Text, Value, TFormatSettings::CurrentDecimalSeparator());
}

double StrToFloat(const std::string& Text, const TFormatSettings& Fs) {
    double v = 0;
    if (!TryStrToFloat(Text, v, Fs))
        throw EConvertError("'" + Text + "' is not a valid floating point value");
    return v;
}

double StrToFloat(const std::string& Text) {
    double v = 0;
    if (!TryStrToFloat(Text, v))
        throw EConvertError("'" + Text + "' is not a valid floating point value");
    return v;
}

// Takes 15 significant digits and the decimal exponent and places the separator itself, so the C
// locale's radix character does not matter. Negative zero prints as "0".
static std::string FloatText(double Value, char Separator) {
    if (std::isnan(Value))
        return "NAN";
    if (std::isinf(Value))
        return Value < 0 ? "-INF" : "INF";
    if (Value == 0.0)
        return "0";
    // 15 significant digits: d.dddddddddddddde+-x
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", Value);
    std::string text = buf;
    bool negative = text[0] == '-';
    if (negative)
        text.erase(0, 1);
    size_t ePos = text.find('e');
    int exponent = std::atoi(text.c_str() + ePos + 1);
    std::string digits;
    for (size_t i = 0; i < ePos; ++i)
        if (IsDigit(text[i]))
            digits += text[i];
    // 12.5 leaves "125" with exponent 1, and 1500 leaves "15" with exponent 3.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string result = negative ? "-" : "";
    // Scientific form starts at 1E15 and below 0.00001: 0.00001 has exponent -5 and stays plain,
    // while 0.000001 becomes "1E-6".
    if (exponent >= 15 || exponent < -5) {
        result += digits[0];
        if (digits.size() > 1) {
            result += Separator;
            result += digits.substr(1);
        }
        result += 'E';
        result += std::to_string(exponent);
        return result;
    }
    if (exponent < 0) {
        result += '0';
        result += Separator;
        // 0.00125 has exponent -3 and digits "125", so two zeros go between the separator and the
        // digits.
        result.append(static_cast<size_t>(-exponent - 1), '0');
        result += digits;
        return result;
    }
    size_t intDigits = static_cast<size_t>(exponent) + 1;
    // Missing integer places are filled with zeros, two of them for 1500; otherwise the separator
    // falls after intDigits digits, so 12.5 splits "125" after the second.
    if (digits.size() <= intDigits) {
        result += digits;
        result.append(intDigits - digits.size(), '0');
    } else {
        result += digits.substr(0, intDigits);
        result += Separator;
        result += digits.substr(intDigits);
    }
    return result;
}

std::string FloatToStr(double Value, const TFormatSettings& Fs) {
    return FloatText(Value, Fs.DecimalSeparator);
}

std::string FloatToStr(double Value) {
    return FloatText(Value, TFormatSettings::CurrentDecimalSeparator());
}

static bool ParseCurr(const std::string& Text, TCurrency& Value, char Separator) {
    // The digits go straight into the scaled integer: through a double, amounts beyond about
    // 9 x 10^11 would lose their last digits and the range's ends would not read back.
    const std::string s = Trim(Text);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    // The significant digits without leading zeros, and how many of them (or of the zeros that
    // were skipped, counted negatively) stand before the decimal separator.
    std::string digits;
    int64_t point = 0;
    bool anyDigit = false, separator = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (IsDigit(c)) {
            anyDigit = true;
            // Leading zeros carry no value, but after the separator each one moves the first
            // significant digit a place down: "0.05" ends with digits "5" and point -1, "12.34"
            // with "1234" and point 2.
            if (digits.empty() && c == '0') {
                if (separator)
                    --point;
                continue;
            }
            digits += c;
            if (!separator)
                ++point;
        } else if (c == Separator && !separator) {
            separator = true;
        } else {
            break;
        }
    }
    if (!anyDigit)
        return false;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        ++i;
        bool negativeExponent = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            negativeExponent = s[i++] == '-';
        int64_t exponent = 0;
        bool expDigits = false;
        for (; i < s.size() && IsDigit(s[i]); ++i) {
            expDigits = true;
            // Far beyond any amount; stopping here keeps the sum from overflowing.
            if (exponent < 1000000)
                exponent = exponent * 10 + (s[i] - '0');
        }
        if (!expDigits)
            return false;
        // An exponent only shifts the point: for "1.5e2" it goes from 1 to 3.
        point += negativeExponent ? -exponent : exponent;
    }
    if (i != s.size())
        return false;
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    // Zero in any notation ends here, "-0" and "0e9" included.
    if (digits.empty()) {
        Value = TCurrency{0};
        return true;
    }
    // The scaled value's integer digits are the first point + 4 significant digits.
    const int64_t whole = point + 4;
    // The first significant digit is not 0, so more than 19 integer digits are out of range.
    if (whole > 19)
        return false;
    // The negative side reaches one further, to 2^63, as INT64_MIN does.
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    uint64_t magnitude = 0;
    // Places past the last digit count as 0: "0.05" has whole 3 and builds 5, 50, 500, and 500
    // ten-thousandths are 0.05.
    for (int64_t k = 0; k < whole; ++k) {
        const unsigned d =
            k < static_cast<int64_t>(digits.size()) ? unsigned(digits[size_t(k)] - '0') : 0;
        // Keeps magnitude * 10 + d within limit before it is computed.
        if (magnitude > (limit - d) / 10)
            return false;
        magnitude = magnitude * 10 + d;
    }
    // The rest rounds half to even; with trailing zeros gone, a "5" alone is exactly half.
    const int64_t rest = whole < 0 ? -1 : whole;
    // "0.00005" has whole 0 and is a tie with magnitude 0, which is even, so it gives 0; "0.00015"
    // has magnitude 1, which is odd, and rises to 2. A negative whole means less than a tenth of
    // the smallest unit, so nothing is rounded up.
    if (rest >= 0 && rest < static_cast<int64_t>(digits.size())) {
        const char first = digits[size_t(rest)];
        const bool moreAfter = rest + 1 < static_cast<int64_t>(digits.size());
        if (first > '5' || (first == '5' && (moreAfter || (magnitude & 1) != 0))) {
            // Rounding up can pass the end of the range, so the limit is tested once more.
            if (magnitude == limit)
                return false;
            ++magnitude;
        }
    }
    // The negation is done unsigned, since a magnitude of 2^63 has no positive int64_t value.
    Value = TCurrency{negative ? static_cast<int64_t>(uint64_t(0) - magnitude)
                               : static_cast<int64_t>(magnitude)};
    return true;
}

bool TryStrToCurr(const std::string& Text, TCurrency& Value, const TFormatSettings& Fs) {
    return ParseCurr(Text, Value, Fs.DecimalSeparator);
}

bool TryStrToCurr(const std::string& Text, TCurrency& Value) {
    return ParseCurr(Text, Value, TFormatSettings::CurrentDecimalSeparator());
}

TCurrency StrToCurr(const std::string& Text, const TFormatSettings& Fs) {
    TCurrency v;
    if (!TryStrToCurr(Text, v, Fs))
        throw EConvertError("'" + Text + "' is not a valid floating point value");
    return v;
}

TCurrency StrToCurr(const std::string& Text) {
    TCurrency v;
    if (!TryStrToCurr(Text, v))
        throw EConvertError("'" + Text + "' is not a valid floating point value");
    return v;
}

static std::string CurrText(TCurrency Value, char Separator) {
    // Exact from the scaled integer, so no rounding creeps in.
    uint64_t magnitude = Value.Scaled < 0 ? uint64_t(0) - static_cast<uint64_t>(Value.Scaled)
                                          : static_cast<uint64_t>(Value.Scaled);
    std::string result = Value.Scaled < 0 ? "-" : "";
    result += std::to_string(magnitude / 10000);
    // Padding to four places keeps the inner zeros: 500 becomes "0500" and, once the trailing
    // zeros go, "05", so the amount reads 0.05.
    std::string frac = Pad(static_cast<int>(magnitude % 10000), 4);
    while (!frac.empty() && frac.back() == '0')
        frac.pop_back();
    if (!frac.empty()) {
        result += Separator;
        result += frac;
    }
    return result;
}

std::string CurrToStr(TCurrency Value, const TFormatSettings& Fs) {
    return CurrText(Value, Fs.DecimalSeparator);
}

std::string CurrToStr(TCurrency Value) {
    return CurrText(Value, TFormatSettings::CurrentDecimalSeparator());
}

bool IsLeapYear(int Year) {
    return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Value) {
    if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 ||
        Day > DaysInMonth(Year, Month))
        return false;
    Value = static_cast<double>(DayNumber(Year, Month, Day) - DateDelta);
    return true;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Value) {
    if (Hour < 0 || Hour >= 24 || Min < 0 || Min >= 60 || Sec < 0 || Sec >= 60 || MSec < 0 ||
        MSec >= 1000)
        return false;
    // The milliseconds are an exact integer below 86400000, so only the division can round: 06:00
    // is 21600000 / 86400000 = 0.25.
    Value = static_cast<double>(((Hour * 60 + Min) * 60 + Sec) * 1000 + MSec) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
    TDateTime v = 0;
    if (!TryEncodeDate(Year, Month, Day, v))
        throw EConvertError("Invalid argument to date encode");
    return v;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
    TDateTime v = 0;
    if (!TryEncodeTime(Hour, Min, Sec, MSec, v))
        throw EConvertError("Invalid argument to time encode");
    return v;
}

void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day) {
    int64_t days = 0, msecs = 0;
    SplitDateTime(Value, days, msecs);
    int64_t n = days + DateDelta; // days since 0001-01-01, counting that day as 1
    // Outside 0001-01-01 to 9999-12-31 the three fields become 0 and no error is raised.
    if (n <= 0 || n > DayNumber(9999, 12, 31)) {
        Year = Month = Day = 0;
        return;
    }
    // Civil-from-days on a 400-year cycle.
    n -= 1;
    int64_t y400 = n / 146097;
    n %= 146097;
    // The last day of a 400-year cycle is n = 146096, and 146096 / 36524 is 4, so the cap at 3
    // keeps it in the fourth century.
    int64_t y100 = std::min<int64_t>(n / 36524, 3);
    n -= y100 * 36524;
    int64_t y4 = n / 1461;
    n %= 1461;
    // The 366th day of a leap year needs the same cap: 1460 / 365 is 4, and 31 December has to
    // stay in the fourth year.
    int64_t y1 = std::min<int64_t>(n / 365, 3);
    n -= y1 * 365;
    int year = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
    int month = 1;
    // n is now the day of the year counted from 0, so 31 January, n = 30, stays in month 1 and n =
    // 31 moves on to February.
    while (n >= DaysInMonth(year, month)) {
        n -= DaysInMonth(year, month);
        ++month;
    }
    Year = year;
    Month = month;
    Day = static_cast<int>(n) + 1;
}

void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec) {
    int64_t days = 0, msecs = 0;
    SplitDateTime(Value, days, msecs);
    Hour = static_cast<int>(msecs / 3600000);
    Min = static_cast<int>(msecs / 60000 % 60);
    Sec = static_cast<int>(msecs / 1000 % 60);
    MSec = static_cast<int>(msecs % 1000);
}

std::string FormatDateTime(const std::string& Format, TDateTime Value, const TFormatSettings& Fs) {
    int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0;
    DecodeDate(Value, year, month, day);
    DecodeTime(Value, hour, min, sec, msec);
    bool twelveHour = false;
    // The marker can stand after the hour field, so the format is searched for it first. With one
    // present, hours 0 and 13 print as 12 and 1.
    for (size_t i = 0; i + 1 < Format.size(); ++i)
        if (SameTextAscii(Format.substr(i, 2), "am"))
            twelveHour = true;
    std::string out;
    bool afterHour = false;
    size_t i = 0;
    // Counts the letters of the field that starts at i, in either case. The switch calls it for
    // the letter it has just seen there, so n is at least 1 and the loop moves on.
    auto run = [&](char c) {
        size_t n = 0;
        while (i + n < Format.size() && UpperAscii(Format[i + n]) == c)
            ++n;
        return n;
    };
    while (i < Format.size()) {
        char c = Format[i];
        char u = UpperAscii(c);
        if (c == '"' || c == '\'') {
            // Text in either kind of quote is copied as it is; without a closing quote it runs to
            // the end of the format.
            size_t end = Format.find(c, i + 1);
            if (end == std::string::npos)
                end = Format.size();
            out += Format.substr(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        // Handled before the switch, which has no case for 'A'. "ampm" takes the words from the
        // settings, "am/pm" the fixed lower-case ones.
        if (u == 'A' && i + 3 < Format.size() + 0 && SameTextAscii(Format.substr(i, 4), "ampm")) {
            out += hour < 12 ? Fs.TimeAMString : Fs.TimePMString;
            i += 4;
            continue;
        }
        if (u == 'A' && SameTextAscii(Format.substr(i, 5), "am/pm")) {
            out += hour < 12 ? "am" : "pm";
            i += 5;
            continue;
        }
        size_t n = 0;
        switch (u) {
        case 'Y':
            n = run('Y');
            out += n <= 2 ? Pad(year % 100, 2) : Pad(year, 4);
            break;
        case 'M':
        case 'N':
            n = run(u);
            // In "hh:mm" the H has set afterHour, so mm prints minutes, while in "mm/dd" it prints
            // the month. The flag is dropped after one use, so a later mm is the month again.
            if (u == 'N' || afterHour)
                out += n >= 2 ? Pad(min, 2) : std::to_string(min);
            else
                out += n >= 2 ? Pad(month, 2) : std::to_string(month);
            afterHour = false;
            break;
        case 'D':
            n = run('D');
            out += n >= 2 ? Pad(day, 2) : std::to_string(day);
            break;
        case 'H': {
            n = run('H');
            int h = hour;
            if (twelveHour) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += n >= 2 ? Pad(h, 2) : std::to_string(h);
            afterHour = true;
            break;
        }
        case 'S':
            n = run('S');
            out += n >= 2 ? Pad(sec, 2) : std::to_string(sec);
            break;
        case 'Z':
            n = run('Z');
            out += n >= 3 ? Pad(msec, 3) : std::to_string(msec);
            break;
        case '/':
            n = 1;
            out += Fs.DateSeparator;
            break;
        case ':':
            n = 1;
            out += Fs.TimeSeparator;
            break;
        default:
            n = 1;
            out += c;
            break;
        }
        i += n;
    }
    return out;
}

std::string FormatDateTime(const std::string& Format, TDateTime Value) {
    return FormatDateTime(Format, Value, TFormatSettings::Current());
}

std::string DateTimeToStr(TDateTime Value) {
    return DateTimeToStr(Value, TFormatSettings::Current());
}

std::string DateTimeToStr(TDateTime Value, const TFormatSettings& Fs) {
    int64_t days = 0, msecs = 0;
    // Split here only to see whether any time is left after rounding to milliseconds; at midnight
    // the text is the date alone.
    SplitDateTime(Value, days, msecs);
    std::string text = FormatDateTime(Fs.ShortDateFormat, Value, Fs);
    if (msecs != 0)
        text += ' ' + FormatDateTime(Fs.LongTimeFormat, Value, Fs);
    return text;
}

namespace {

// Reads an unsigned number at s[i..]; false when no digit is there.
bool ReadNumber(const std::string& s, size_t& i, int& value, int& digits) {
    size_t start = i;
    int64_t v = 0;
    while (i < s.size() && IsDigit(s[i])) {
        // Stops the value growing at 999999999 at most, so it fits an int, while further digits
        // are still consumed and counted.
        if (v < 100000000)
            v = v * 10 + (s[i] - '0');
        ++i;
    }
    digits = static_cast<int>(i - start);
    value = static_cast<int>(v);
    return digits > 0;
}

void SkipBlanks(const std::string& s, size_t& i) {
    while (i < s.size() && s[i] == ' ')
        ++i;
}

bool ParseDate(const std::string& s, size_t& i, const TFormatSettings& Fs, TDateTime& value) {
    // Field order from the short date format.
    std::string order;
    // Takes each field letter at its first appearance: "dd/mm/yyyy" gives "DMY". Fewer than three
    // letters fall back to month, day, year.
    for (char c : Fs.ShortDateFormat) {
        char u = UpperAscii(c);
        if ((u == 'Y' || u == 'M' || u == 'D') && order.find(u) == std::string::npos)
            order += u;
    }
    if (order.size() != 3)
        order = "MDY";
    int n[3] = {0, 0, 0}, len[3] = {0, 0, 0};
    int count = 0;
    size_t p = i;
    SkipBlanks(s, p);
    // A date separator has to be followed by a number, so "1/2/" fails with '/' as the separator.
    // A single number, such as the 10 of "10:30" there, leaves count at 1 and is no date; i then
    // stays where it was.
    while (count < 3) {
        if (!ReadNumber(s, p, n[count], len[count]))
            return false;
        ++count;
        if (count < 3 && p < s.size() && s[p] == Fs.DateSeparator)
            ++p;
        else
            break;
    }
    if (count < 2)
        return false;
    int year = 0, month = 0, day = 0, yearLen = 0;
    if (count == 3) {
        for (int k = 0; k < 3; ++k) {
            if (order[k] == 'Y') {
                year = n[k];
                yearLen = len[k];
            } else if (order[k] == 'M') {
                month = n[k];
            } else {
                day = n[k];
            }
        }
    } else {
        // Two fields: month and day in the format's order, this year.
        std::string md = order;
        md.erase(md.find('Y'), 1);
        month = md[0] == 'M' ? n[0] : n[1];
        day = md[0] == 'M' ? n[1] : n[0];
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        year = tm.tm_year + 1900;
        yearLen = 4;
    }
    if (yearLen <= 2) {
        // Two-digit years fall within 50 years either side of now.
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        int thisYear = tm.tm_year + 1900;
        // century is the first year of the window, 1980 if this year is 2030. Two digits are first
        // added to 1900: 85 gives 1985 and stays, while 25 gives 1925, which lies below 1980, and
        // moves to 2025.
        int century = thisYear - 50;
        year += (century / 100) * 100;
        if (year < century)
            year += 100;
    }
    if (!TryEncodeDate(year, month, day, value))
        return false;
    i = p;
    return true;
}

bool ParseTime(const std::string& s, size_t& i, const TFormatSettings& Fs, TDateTime& value) {
    size_t p = i;
    SkipBlanks(s, p);
    int part[4] = {0, 0, 0, 0}, len = 0;
    int count = 0;
    while (count < 4) {
        if (!ReadNumber(s, p, part[count], len))
            return false;
        ++count;
        // After the seconds the mark changes to the decimal separator, and '.' is accepted there
        // under any settings.
        char sep = count == 3 ? Fs.DecimalSeparator : Fs.TimeSeparator;
        if (count < 4 && p < s.size() && (s[p] == sep || (count == 3 && s[p] == '.')))
            ++p;
        else
            break;
    }
    SkipBlanks(s, p);
    int hour = part[0];
    // For each half of the day the word from the settings is tried first, then the plain "AM" or
    // "PM". An empty word is skipped, as it would match any text.
    for (const std::string* mark : {&Fs.TimeAMString, &Fs.TimePMString}) {
        static const std::string am = "AM", pm = "PM";
        bool isPm = mark == &Fs.TimePMString;
        for (const std::string* word : {mark, isPm ? &pm : &am}) {
            if (!word->empty() && SameTextAscii(s.substr(p, word->size()), *word)) {
                // With a mark the hour has to be 1 to 12, so "13 PM" and "0 AM" fail.
                if (hour < 1 || hour > 12)
                    return false;
                // 12 wraps to 0 first: 12 AM becomes 0, 12 PM becomes 12 and 3 PM becomes 15.
                hour = hour % 12 + (isPm ? 12 : 0);
                p += word->size();
                goto done;
            }
        }
    }
done:
    if (!TryEncodeTime(hour, part[1], part[2], part[3], value))
        return false;
    i = p;
    return true;
}

} // namespace

bool TryStrToDateTime(const std::string& Text, TDateTime& Value, const TFormatSettings& Fs) {
    std::string s = Trim(Text);
    size_t i = 0;
    TDateTime date = 0, time = 0;
    // A date may be followed by a time. A text that does not start with a date is read again from
    // its beginning as a time alone, which falls on day 0.
    if (ParseDate(s, i, Fs, date)) {
        SkipBlanks(s, i);
        if (i < s.size() && !ParseTime(s, i, Fs, time))
            return false;
    } else {
        i = 0;
        if (!ParseTime(s, i, Fs, time))
            return false;
    }
    SkipBlanks(s, i);
    if (i != s.size())
        return false;
    // Before 1899-12-30 the time counts away from zero, as SplitDateTime reads it: 1899-12-29
    // 18:00 is -1 - 0.75 = -1.75.
    Value = date < 0 ? date - time : date + time;
    return true;
}

bool TryStrToDateTime(const std::string& Text, TDateTime& Value) {
    return TryStrToDateTime(Text, Value, TFormatSettings::Current());
}

TDateTime StrToDateTime(const std::string& Text) {
    return StrToDateTime(Text, TFormatSettings::Current());
}

TDateTime StrToDateTime(const std::string& Text, const TFormatSettings& Fs) {
    TDateTime v = 0;
    if (!TryStrToDateTime(Text, v, Fs))
        throw EConvertError("'" + Text + "' is not a valid date and time");
    return v;
}

bool TryBankersRound(double Value, int64_t& Result) {
    // NaN fails the comparison and is refused along with values outside int64_t. The upper bound
    // is exclusive, because 2^63 itself does not fit.
    if (!(Value >= -9223372036854775808.0 && Value < 9223372036854775808.0))
        return false;
    // Ties to even regardless of the caller's rounding mode.
    double r = std::round(Value);
    // std::round takes ties away from zero, so a tie is worked out again at half size: 2.5 becomes
    // 2 * round(1.25) = 2, and 3.5 becomes 2 * round(1.75) = 4.
    if (std::fabs(Value - std::trunc(Value)) == 0.5)
        r = 2.0 * std::round(Value / 2.0);
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        return false;
    Result = static_cast<int64_t>(r);
    return true;
}

TCurrency TCurrency::FromDouble(double Value) {
    int64_t scaled = 0;
    // NaN, infinities and amounts whose scaled value does not fit in int64_t end in the error.
    if (!TryBankersRound(Value * Scale, scaled))
        throw EConvertError("'" + FloatToStr(Value) + "' is not a valid floating point value");
    return TCurrency{scaled};
}
