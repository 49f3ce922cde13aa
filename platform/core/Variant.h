#pragma once

#include "platform/core/Exception.h"

#include <cstdint>
#include <string>
#include <variant>

// An amount with four fixed decimals, held as the amount times 10 000.
struct TCurrency {
    int64_t Scaled = 0;
    static constexpr int64_t Scale = 10000;
    static TCurrency FromScaled(int64_t Value) { return TCurrency{Value}; }
    // Rounds to the nearest ten-thousandth, halves to even; EConvertError outside the range.
    static TCurrency FromDouble(double Value);
    double ToDouble() const { return static_cast<double>(Scaled) / Scale; }
    bool operator==(const TCurrency&) const = default;
};

// Days since 30 December 1899; the fraction is the time of day.
using TDateTime = double;

enum TVarType : uint16_t {
    varEmpty, // unassigned
    varNull,
    varSmallint, // 16-bit signed
    varInteger,  // 32-bit signed
    varByte,     // 8-bit unsigned
    varSingle,
    varDouble,
    varCurrency,
    varDate,
    varOleStr, // wide string, UTF-16
    varString, // byte string in the ANSI code page
    varBoolean,
    varInt64,
};

// A conversion between variant kinds that has no meaning.
class EVariantError : public Exception {
public:
    using Exception::Exception;
};

// A value of one of the kinds above.
class TVariant {
public:
    TVariant() = default;
    TVariant(int16_t Value) : FType(varSmallint), FValue(int64_t(Value)) {}
    TVariant(int32_t Value) : FType(varInteger), FValue(int64_t(Value)) {}
    TVariant(uint8_t Value) : FType(varByte), FValue(int64_t(Value)) {}
    TVariant(int64_t Value) : FType(varInt64), FValue(Value) {}
    TVariant(float Value) : FType(varSingle), FValue(double(Value)) {}
    TVariant(double Value) : FType(varDouble), FValue(Value) {}
    TVariant(TCurrency Value) : FType(varCurrency), FValue(Value.Scaled) {}
    TVariant(bool Value) : FType(varBoolean), FValue(int64_t(Value ? 1 : 0)) {}
    TVariant(std::string Value) : FType(varString), FValue(std::move(Value)) {}
    TVariant(const char* Value) : FType(varString), FValue(std::string(Value)) {}
    TVariant(std::u16string Value) : FType(varOleStr), FValue(std::move(Value)) {}
    static TVariant Null() {
        TVariant v;
        v.FType = varNull;
        return v;
    }
    static TVariant FromDate(TDateTime Value) {
        TVariant v(Value);
        v.FType = varDate;
        return v;
    }

    TVarType VarType() const { return FType; }
    bool IsEmpty() const { return FType == varEmpty; }
    bool IsNull() const { return FType == varNull; }
    // The word the conversion errors use for the kind ("Integer", "OleStr" ...).
    static const char* TypeName(TVarType Type);

    // Exact payload access; EVariantError when the kind differs.
    int64_t IntegerValue() const; // the three integer kinds, Int64, Boolean (0/1), Currency scaled
    double DoubleValue() const;   // Single, Double, Date
    const std::string& StringValue() const;        // String
    const std::u16string& WideStringValue() const; // OleStr

    // Conversions as the platform's variants make them. Text parses with the current regional
    // formats (EConvertError on bad text); empty converts to 0 / "" / false; null and other
    // impossible conversions raise EVariantError.
    std::string ToString() const; // ANSI bytes
    std::u16string ToWideString() const;
    int32_t ToInteger() const;
    int64_t ToInt64() const;
    double ToDouble() const;
    bool ToBoolean() const;
    TCurrency ToCurrency() const;

    // Same kind and same value.
    bool operator==(const TVariant& Other) const {
        return FType == Other.FType && FValue == Other.FValue;
    }

private:
    [[noreturn]] void CannotConvert(TVarType To) const;

    TVarType FType = varEmpty;
    std::variant<std::monostate, int64_t, double, std::string, std::u16string> FValue;
};
