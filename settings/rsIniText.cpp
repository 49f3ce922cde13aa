/*
 * Converts between setting values and the texts that stand for them after the "=" of an INI line.
 * rsIniEscapedText and rsIniUnescapeText are counterparts, as are rsIniFixedDateText and
 * rsIniParseFixedDate. The functions share no state and can be called in any order. Bad input is
 * met in two ways: hex and dates are refused as a whole with an empty optional, while unescaping
 * carries on with what it can read.
 */
#include "settings/rsIniText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

const char HexDigits[] = "0123456789ABCDEF";

void AppendHexByte(std::string& out, unsigned char b) {
    out.push_back(HexDigits[b >> 4]);
    out.push_back(HexDigits[b & 15]);
}

// Digits of equal length compare as texts in the order of their numbers.
bool NotAbove(std::string_view digits, std::string_view limit) {
    return digits <= limit;
}

// A fixed-date field: decimal digits only, 0..32767.
bool ReadField(std::string_view text, int& value) {
    if (text.empty())
        return false;
    long v = 0;
    for (char c : text) {
        if (!IsDigit(c))
            return false;
        v = v * 10 + (c - '0');
        // Checked after each digit, so v stays below 327680 and a long run of digits cannot
        // overflow it.
        if (v > 32767)
            return false;
    }
    value = static_cast<int>(v);
    return true;
}

} // namespace

TrsIniNumberClass rsIniNumberTest(std::string_view value, char decimalSeparator) {
    bool separator = false;
    size_t digits = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (IsDigit(c))
            ++digits;
        else if ((c == '+' || c == '-') && i == 0)
            continue;
        else if (c == decimalSeparator && !separator)
            separator = true;
        else
            return ncNone;
    }
    // Refusing texts without digits also covers the empty one, so value[0] below exists.
    if (digits == 0)
        return ncNone;
    if (separator)
        return ncFloat;
    bool negative = value[0] == '-';
    std::string_view body = (value[0] == '+' || value[0] == '-') ? value.substr(1) : value;
    if (digits <= 9)
        return ncInteger;
    // Leading zeros count as digits, so body is exactly ten characters here and can be compared as
    // text: "2147483648" is ncInt64, while "-2147483648" still fits ncInteger.
    if (digits == 10)
        return NotAbove(body, negative ? "2147483648" : "2147483647") ? ncInteger : ncInt64;
    if (digits <= 18)
        return ncInt64;
    if (digits == 19)
        return NotAbove(body, negative ? "9223372036854775808" : "9223372036854775807") ? ncInt64
                                                                                        : ncNone;
    return ncNone;
}

bool rsIniNeedsEscape(std::string_view value) {
    for (char c : value)
        if (static_cast<unsigned char>(c) < 32)
            return true;
    return false;
}

std::string rsIniQuotedText(std::string_view value) {
    if (value.empty())
        return {};
    if (value.front() == '"' && value.back() == '"')
        return std::string(value);
    std::string out;
    out.reserve(value.size() + 2);
    out.push_back('"');
    out.append(value);
    out.push_back('"');
    return out;
}

// "$" marks an escape and so has to be doubled itself: the three bytes "a", "$" and LF become
// text:"a$$$0A".
std::string rsIniEscapedText(std::string_view value) {
    std::string out = "text:\"";
    out.reserve(value.size() + 8);
    for (char c : value) {
        auto b = static_cast<unsigned char>(c);
        if (c == '$') {
            out += "$$";
        } else if (b < 32) {
            out.push_back('$');
            AppendHexByte(out, b);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

std::string rsIniUnescapeText(std::string_view text) {
    size_t i = 0;
    size_t end = text.size();
    if (i < end && text[i] == '"')
        ++i;
    // Testing end > i keeps a lone quote from being taken off twice, which would put end before i.
    if (end > i && text[end - 1] == '"')
        --end;
    std::string out;
    out.reserve(end - i);
    while (i < end) {
        char c = text[i];
        if (c != '$') {
            out.push_back(c);
            ++i;
        } else if (i + 1 < end && text[i + 1] == '$') {
            out.push_back('$');
            i += 2;
        } else if (end - i - 1 < 2) {
            // A "$" with fewer than two characters after it ends the result: "a$4" gives "a".
            break;
        } else {
            int hi = HexValue(text[i + 1]);
            int lo = HexValue(text[i + 2]);
            // A character that is no hex digit counts as 0, so "$G1" gives the byte 1.
            out.push_back(static_cast<char>(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo)));
            i += 3;
        }
    }
    return out;
}

// Separators are skipped in front of a byte but not inside it: "41, 42" gives "AB", while "4 1"
// fails because the blank stands where the second digit must be. An empty text gives an empty
// string, not a failure.
std::optional<std::string> rsIniReadHex(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() / 2);
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\r' || c == '\n' || c == ' ' || c == ',' || c == '\\') {
            ++i;
            continue;
        }
        int hi = HexValue(c);
        int lo = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes.push_back(static_cast<char>((hi << 4) | lo));
        i += 2;
    }
    return bytes;
}

// The last field runs to the end of the text, so anything behind its digits makes the whole date
// fail. It is a plain number, not a fraction: "2024-01-31T08:05:09.7" gives MSec 7, which matches
// the unpadded last field of rsIniFixedDateText.
std::optional<TrsIniFixedDate> rsIniParseFixedDate(std::string_view t) {
    // YYYY-MM-DDTHH:NN:SS.Z...: separators at the 1-based columns 5, 8, 11, 14, 17 and 20.
    if (t.size() < 21)
        return std::nullopt;
    if (t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != '.')
        return std::nullopt;
    TrsIniFixedDate r;
    if (!ReadField(t.substr(0, 4), r.Year) || !ReadField(t.substr(5, 2), r.Month) ||
        !ReadField(t.substr(8, 2), r.Day) || !ReadField(t.substr(11, 2), r.Hour) ||
        !ReadField(t.substr(14, 2), r.Minute) || !ReadField(t.substr(17, 2), r.Second) ||
        !ReadField(t.substr(20), r.MSec))
        return std::nullopt;
    return r;
}

std::string rsIniFixedDateText(const TrsIniFixedDate& d) {
    // Seven 32-bit ints of at most eleven characters and six separators come to 83, so the buffer
    // holds any field values.
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%d", d.Year, d.Month, d.Day,
                  d.Hour, d.Minute, d.Second, d.MSec);
    return buf;
}

std::string rsIniFloatText(double value, char decimalSeparator) {
    std::string sep(1, decimalSeparator);
    if (std::isnan(value))
        return "NAN" + sep + "0";
    if (std::isinf(value))
        return (value < 0 ? "-INF" : "INF") + sep + "0";
    // Fifteen significant digits as mantissa and exponent, then laid out in fixed notation.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", value);
    // Next to the largest double, fifteen digits round up past it and would read back as an
    // overflow; seventeen always read back.
    if (std::isinf(std::strtod(buf, nullptr)))
        std::snprintf(buf, sizeof buf, "%.16e", value);
    std::string_view s(buf);
    bool negative = s.front() == '-';
    if (negative)
        s.remove_prefix(1);
    size_t e = s.find('e');
    std::string digits;
    for (char c : s.substr(0, e))
        if (IsDigit(c))
            digits.push_back(c);
    int exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
    // One digit is kept, so zero arrives at the test below as "0". Its sign was set aside before,
    // so negative zero comes out as "-0.0" when the separator is a point.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out = negative ? "-" : "";
    if (digits == "0") {
        out += "0" + sep + "0";
        return out;
    }
    if (exponent >= 0) {
        // 1500 has the digits "15" and exponent 3, so two zeros fill them up to four places and
        // the text is "1500.0"; 12.5 has "125" and exponent 1 and is split after two digits.
        auto intLen = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= intLen) {
            out += digits;
            out.append(intLen - digits.size(), '0');
            out += sep + "0";
        } else {
            out.append(digits, 0, intLen);
            out += sep;
            out.append(digits, intLen, std::string::npos);
        }
    } else {
        out += "0" + sep;
        // 0.00125 has the digits "125" and exponent -3, so two zeros go in front of them.
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out += digits;
    }
    return out;
}
