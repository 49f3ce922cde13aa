#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The value texts of the INI settings format that need no store: quoting, escaping, the number
// test, hex reading, fixed dates and the float text.

// What the number test makes of a value text.
enum TrsIniNumberClass { ncNone, ncInteger, ncFloat, ncInt64 };

// Digits, a sign only as the first character and at most one decimal separator; the class
// follows from the separator and the number of digits (ten and nineteen digits by value).
TrsIniNumberClass rsIniNumberTest(std::string_view value, char decimalSeparator);

// True when the string must be written in the escaped "text:" form (it holds a byte below 32).
bool rsIniNeedsEscape(std::string_view value);

// The text after "=" of a string without control bytes: quoted, except an empty string and one
// that already begins and ends with a double quote.
std::string rsIniQuotedText(std::string_view value);

// "text:" and the quoted escaped string: "$" doubled, bytes below 32 as "$" and two hex digits.
std::string rsIniEscapedText(std::string_view value);

// Reads the escaped text that follows "text:" up to the end of the (trimmed) line.
std::string rsIniUnescapeText(std::string_view text);

// Reads hex bytes; CR, LF, blanks, commas and backslashes between bytes are skipped. Nothing for
// any other character or an odd digit count.
std::optional<std::string> rsIniReadHex(std::string_view text);

// The parts of a fixed date text "YYYY-MM-DDTHH:NN:SS.Z"; shape only, no range check beyond
// 0..32767.
struct TrsIniFixedDate {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MSec = 0;
};
std::optional<TrsIniFixedDate> rsIniParseFixedDate(std::string_view text);
std::string rsIniFixedDateText(const TrsIniFixedDate& date);

// Float text: fifteen significant digits, trailing zeros dropped, and the separator and "0"
// appended when there is no separator. Magnitudes that general format would show in scientific
// notation are written in full fixed notation, so that they read back as floats.
std::string rsIniFloatText(double value, char decimalSeparator);
