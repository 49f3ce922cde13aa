#include "platform/core/Variant.h"

#include "platform/core/FormatSettings.h"
#include "platform/core/TextCodec.h"

const char* TVariant::TypeName(TVarType Type) {
    switch (Type) {
    case varEmpty:
        return "Empty";
    case varNull:
        return "Null";
    case varSmallint:
        return "Smallint";
    case varInteger:
        return "Integer";
    case varByte:
        return "Byte";
    case varSingle:
        return "Single";
    case varDouble:
        return "Double";
    case varCurrency:
        return "Currency";
    case varDate:
        return "Date";
    case varOleStr:
        return "OleStr";
    case varString:
        return "String";
    case varBoolean:
        return "Boolean";
    case varInt64:
        return "Int64";
    }
    return "Unknown";
}

// Declared noreturn, which is why callers can end on this call without returning a value.
void TVariant::CannotConvert(TVarType To) const {
    throw EVariantError(std::string("Could not convert variant of type (") + TypeName(FType) +
                        ") into type (" + TypeName(To) + ")");
}

// Tests the slot and not the kind, so the raw payload comes back: a Currency of 1.5 gives 15000
// and a true Boolean gives 1, where ToInt64 gives 2 and -1.
int64_t TVariant::IntegerValue() const {
    if (const int64_t* v = std::get_if<int64_t>(&FValue))
        return *v;
    CannotConvert(varInt64);
}

double TVariant::DoubleValue() const {
    if (const double* v = std::get_if<double>(&FValue))
        return *v;
    CannotConvert(varDouble);
}

// The reference points into this variant, so it lasts only until the variant is assigned to or
// destroyed.
const std::string& TVariant::StringValue() const {
    if (const std::string* v = std::get_if<std::string>(&FValue))
        return *v;
    CannotConvert(varString);
}

const std::u16string& TVariant::WideStringValue() const {
    if (const std::u16string* v = std::get_if<std::u16string>(&FValue))
        return *v;
    CannotConvert(varOleStr);
}

std::string TVariant::ToString() const {
    switch (FType) {
    case varEmpty:
        return "";
    case varNull:
        // Throws, so control does not run on into the integer cases below.
        CannotConvert(varString);
    case varSmallint:
    case varInteger:
    case varByte:
    case varInt64:
        return IntToStr(std::get<int64_t>(FValue));
    case varSingle:
    case varDouble:
        return FloatToStr(std::get<double>(FValue));
    case varCurrency:
        return CurrToStr(TCurrency{std::get<int64_t>(FValue)});
    case varDate:
        return DateTimeToStr(std::get<double>(FValue));
    case varOleStr:
        // Characters that the ANSI code page lacks become '?', and the caller is not told, since
        // no lossless flag is passed.
        return TTextCodec::Utf16ToAnsi(std::get<std::u16string>(FValue));
    case varString:
        return std::get<std::string>(FValue);
    case varBoolean:
        return std::get<int64_t>(FValue) ? "True" : "False";
    }
    CannotConvert(varString);
}

std::u16string TVariant::ToWideString() const {
    // Wide text is copied directly, because the way through ToString would lose the characters
    // that the ANSI code page lacks.
    if (FType == varOleStr)
        return std::get<std::u16string>(FValue);
    return TTextCodec::AnsiToUtf16(ToString());
}

int64_t TVariant::ToInt64() const {
    switch (FType) {
    case varEmpty:
        return 0;
    case varSmallint:
    case varInteger:
    case varByte:
    case varInt64:
        return std::get<int64_t>(FValue);
    case varBoolean:
        return std::get<int64_t>(FValue) ? -1 : 0;
    case varCurrency: {
        int64_t r = 0;
        // An int64_t divided by 10 000 is at most about 9.2e14 in size, far inside the target
        // range, so the result is not tested for overflow. A scaled 25000 is 2.5 and rounds to the
        // even 2.
        TryBankersRound(TCurrency{std::get<int64_t>(FValue)}.ToDouble(), r);
        return r;
    }
    case varSingle:
    case varDouble:
    case varDate: {
        int64_t r = 0;
        if (!TryBankersRound(std::get<double>(FValue), r))
            CannotConvert(varInt64);
        return r;
    }
    case varString:
    case varOleStr: {
        std::string text = ToString();
        int64_t r = 0;
        // Whole numbers are parsed as integers first, because a double holds them exactly only up
        // to 2^53. Text with a fraction goes on to StrToFloat and is rounded.
        if (TryStrToInt64(text, r))
            return r;
        if (!TryBankersRound(StrToFloat(text), r))
            CannotConvert(varInt64);
        return r;
    }
    case varNull:
        break;
    }
    CannotConvert(varInt64);
}

int32_t TVariant::ToInteger() const {
    int64_t v = ToInt64();
    // The range is tested before the cast, so 3000000000 raises an error instead of wrapping to a
    // negative number.
    if (v < INT32_MIN || v > INT32_MAX)
        CannotConvert(varInteger);
    return static_cast<int32_t>(v);
}

double TVariant::ToDouble() const {
    switch (FType) {
    case varEmpty:
        return 0.0;
    case varSmallint:
    case varInteger:
    case varByte:
    case varInt64:
        return static_cast<double>(std::get<int64_t>(FValue));
    case varBoolean:
        return std::get<int64_t>(FValue) ? -1.0 : 0.0;
    case varCurrency:
        return TCurrency{std::get<int64_t>(FValue)}.ToDouble();
    case varSingle:
    case varDouble:
    case varDate:
        return std::get<double>(FValue);
    case varString:
    case varOleStr:
        return StrToFloat(ToString());
    case varNull:
        break;
    }
    CannotConvert(varDouble);
}

bool TVariant::ToBoolean() const {
    switch (FType) {
    case varEmpty:
        return false;
    case varSmallint:
    case varInteger:
    case varByte:
    case varInt64:
    case varBoolean:
    case varCurrency:
        // Currency is tested in its scaled form, so 0.0001, stored as 1, is true even though
        // ToInt64 rounds it to 0.
        return std::get<int64_t>(FValue) != 0;
    case varSingle:
    case varDouble:
    case varDate:
        return std::get<double>(FValue) != 0.0;
    case varString:
    case varOleStr: {
        std::string text = ToString();
        std::string upper;
        // Only ASCII letters are raised, for the comparison with the two words; the number parsers
        // below get the unchanged text.
        for (char c : text)
            upper += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        if (upper == "TRUE")
            return true;
        if (upper == "FALSE")
            return false;
        int64_t i = 0;
        if (TryStrToInt64(text, i))
            return i != 0;
        double d = 0;
        if (TryStrToFloat(text, d))
            return d != 0.0;
        CannotConvert(varBoolean);
    }
    case varNull:
        break;
    }
    CannotConvert(varBoolean);
}

TCurrency TVariant::ToCurrency() const {
    switch (FType) {
    case varCurrency:
        // The scaled amount is passed on as it is, because a detour through double could lose the
        // last decimals of a large amount.
        return TCurrency{std::get<int64_t>(FValue)};
    case varString:
    case varOleStr:
        return StrToCurr(ToString());
    case varNull:
        CannotConvert(varCurrency);
    default:
        return TCurrency::FromDouble(ToDouble());
    }
}
