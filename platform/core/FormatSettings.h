#pragma once

#include "platform/core/Exception.h"
#include "platform/core/Variant.h"

#include <cstdint>
#include <string>

// A text that does not convert, with the platform's messages.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Regional number and date formats. Date and time formats use the platform's letters:
// d dd m mm yy yyyy for the date, h hh n nn s ss z zzz and ampm for the time; "/" stands for
// DateSeparator and ":" for TimeSeparator; text in quotes is copied.
struct TFormatSettings {
    char DecimalSeparator = '.';
    char DateSeparator = '/';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "yyyy/m/d";
    std::string LongTimeFormat = "h:nn:ss";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";

    // The formats of the user's locale (LC_ALL, LC_NUMERIC, LC_TIME, LANG), read once.
    static TFormatSettings FromUserLocale();
    // The formats the conversions use unless they are given others: the user's locale until
    // SetCurrent replaces them (tests do). A copy, so that a concurrent change cannot pull the
    // texts from under the caller; callers that convert many values take it once.
    static TFormatSettings Current();
    // Its decimal separator alone, for the number conversions.
    static char CurrentDecimalSeparator();
    static void SetCurrent(const TFormatSettings& Settings);
};

// Integers: optional sign, then decimal digits, nothing else.
int32_t StrToInt(const std::string& Text);
int64_t StrToInt64(const std::string& Text);
bool TryStrToInt(const std::string& Text, int32_t& Value);
bool TryStrToInt64(const std::string& Text, int64_t& Value);
std::string IntToStr(int64_t Value);

// Floats: optional blanks around, optional sign, digits with at most one DecimalSeparator, an
// optional exponent (E or e, optional sign, digits).
double StrToFloat(const std::string& Text, const TFormatSettings& Fs);
bool TryStrToFloat(const std::string& Text, double& Value, const TFormatSettings& Fs);
// Each conversion without settings uses the current ones (TFormatSettings::Current); the
// number conversions read only its decimal separator.
double StrToFloat(const std::string& Text);
bool TryStrToFloat(const std::string& Text, double& Value);
// General format, 15 significant digits: fixed notation unless the value needs more than 15
// integer digits or is non-zero and below 0.00001 in magnitude; then d.dddE-x.
std::string FloatToStr(double Value, const TFormatSettings& Fs);
std::string FloatToStr(double Value);

// Currency: the float syntax, read digit by digit into the scaled value; a fifth decimal and
// beyond round half to even. EConvertError "'%s' is not a valid floating point value" with the
// text as given, also outside the range.
TCurrency StrToCurr(const std::string& Text, const TFormatSettings& Fs);
bool TryStrToCurr(const std::string& Text, TCurrency& Value, const TFormatSettings& Fs);
TCurrency StrToCurr(const std::string& Text);
bool TryStrToCurr(const std::string& Text, TCurrency& Value);
// At most four decimals, no thousands separators.
std::string CurrToStr(TCurrency Value, const TFormatSettings& Fs);
std::string CurrToStr(TCurrency Value);

// Dates. EConvertError "Invalid argument to date encode" / "... time encode" when out of range.
TDateTime EncodeDate(int Year, int Month, int Day);
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Value);
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Value);
void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day);
void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec);
bool IsLeapYear(int Year);

// Formats Value with a format of the letters above.
std::string FormatDateTime(const std::string& Format, TDateTime Value, const TFormatSettings& Fs);
std::string FormatDateTime(const std::string& Format, TDateTime Value);
// The short date, a blank and the long time; the time is left out at exactly midnight.
std::string DateTimeToStr(TDateTime Value, const TFormatSettings& Fs);
std::string DateTimeToStr(TDateTime Value);
// A date in the order of ShortDateFormat with DateSeparator, optionally followed by a time
// (hours, minutes, seconds, milliseconds with TimeSeparator, an optional AM/PM), or a time
// alone. EConvertError "'%s' is not a valid date and time".
TDateTime StrToDateTime(const std::string& Text, const TFormatSettings& Fs);
bool TryStrToDateTime(const std::string& Text, TDateTime& Value, const TFormatSettings& Fs);
TDateTime StrToDateTime(const std::string& Text);
bool TryStrToDateTime(const std::string& Text, TDateTime& Value);

// Rounds to the nearest integer, halves to the even neighbour; false for NaN, infinities and
// values outside the 64-bit range.
bool TryBankersRound(double Value, int64_t& Result);
