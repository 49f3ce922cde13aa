#pragma once

#include <cstdint>
#include <initializer_list>

// A set of the values of a small enumeration (at most 32 values), as published properties use.
template <typename E> class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> Values) {
        for (E v : Values)
            FBits |= Bit(v);
    }
    static constexpr TSet FromBits(uint32_t Bits) {
        TSet s;
        s.FBits = Bits;
        return s;
    }

    constexpr bool Contains(E Value) const { return (FBits & Bit(Value)) != 0; }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr uint32_t Bits() const { return FBits; }
    constexpr TSet& Include(E Value) {
        FBits |= Bit(Value);
        return *this;
    }
    constexpr TSet& Exclude(E Value) {
        FBits &= ~Bit(Value);
        return *this;
    }
    constexpr bool operator==(const TSet&) const = default;

private:
    // Value must lie in 0 to 31, since a wider shift is undefined; value 3 gives mask 8.
    static constexpr uint32_t Bit(E Value) { return uint32_t(1) << static_cast<unsigned>(Value); }
    uint32_t FBits = 0;
};
