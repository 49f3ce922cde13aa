#include "notices/StoreCollations.h"

#include <sqlite3.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// Folding of the code points 0..255; everything else maps to itself.
constexpr std::array<unsigned char, 256> MakeFoldTable() {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<unsigned char>(i);
    for (int c = 'a'; c <= 'z'; ++c)
        t[c] = static_cast<unsigned char>(c - 'a' + 'A');
    auto range = [&t](int from, int to, char plain) {
        for (int c = from; c <= to; ++c)
            t[c] = static_cast<unsigned char>(plain);
    };
    range(0xC0, 0xC5, 'A');
    range(0xE0, 0xE5, 'A');
    range(0xC7, 0xC7, 'C');
    range(0xE7, 0xE7, 'C');
    range(0xC8, 0xCB, 'E');
    range(0xE8, 0xEB, 'E');
    range(0xCC, 0xCF, 'I');
    range(0xEC, 0xEF, 'I');
    range(0xD0, 0xD0, 'D');
    range(0xF0, 0xF0, 'D');
    range(0xD1, 0xD1, 'N');
    range(0xF1, 0xF1, 'N');
    range(0xD2, 0xD6, 'O');
    range(0xD8, 0xD8, 'O');
    range(0xF2, 0xF6, 'O');
    range(0xF8, 0xF8, 'O');
    range(0xD9, 0xDC, 'U');
    range(0xF9, 0xFC, 'U');
    range(0xDD, 0xDD, 'Y');
    range(0xFD, 0xFD, 'Y');
    range(0xFF, 0xFF, 'Y');
    t[0xE6] = 0xC6; // ae to AE
    t[0xFE] = 0xDE; // thorn to Thorn
    // The Windows-1252 letters at these positions, folded the same way.
    t[0x8A] = 'S';
    t[0x8E] = 'Z';
    t[0x9A] = 'S';
    t[0x9E] = 'Z';
    t[0x9F] = 'Y';
    t[0x9C] = 0x8C;
    return t;
}

constexpr std::array<unsigned char, 256> kFold = MakeFoldTable();

// The code point at s[i]; advances i. A byte that does not start a complete sequence stands
// for itself, so every byte string has one reading and the order stays total.
inline std::uint32_t NextCodePoint(const unsigned char* s, std::size_t n, std::size_t& i) {
    const unsigned lead = s[i];
    std::size_t extra = 0; // ASCII, or a byte that starts no sequence
    std::uint32_t cp = lead;
    if (lead >= 0xC0 && lead < 0xE0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF8) {
        extra = 3;
        cp = lead & 0x07;
    }
    if (extra == 0 || n - i <= extra) {
        ++i;
        return lead;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        const unsigned c = s[i + k];
        if ((c & 0xC0) != 0x80) {
            ++i;
            return lead;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    i += extra + 1;
    return cp;
}

// a-z to A-Z in eight ASCII bytes at once (no byte may be 0x80 or above, so no carry crosses
// bytes): the high bit of each byte marks 'a' <= b <= 'z', shifted down to the case bit.
inline std::uint64_t FoldAsciiWord(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    const std::uint64_t fromA = w + ones * (0x80 - 'a');
    const std::uint64_t pastZ = w + ones * (0x80 - 'z' - 1);
    const std::uint64_t lower = fromA & ~pastZ & (ones * 0x80);
    return w ^ (lower >> 2);
}

inline std::uint32_t Fold(std::uint32_t cp) {
    return cp < 256 ? kFold[cp] : cp;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the forms the store writes into a number that orders like the date-time, to the
// second. Leniently: a part that is missing keeps its default, text after the seconds is
// ignored. Only a text shorter than four characters, or not beginning with a four-digit year
// or a T, is no date-time.
bool ReadIso8601(std::string_view t, std::int64_t& key) {
    const std::size_t n = t.size();
    if (n < 4)
        return false;
    std::size_t i = 0;
    auto two = [&](int& v) {
        if (i + 2 <= n && IsDigit(t[i]) && IsDigit(t[i + 1])) {
            v = (t[i] - '0') * 10 + (t[i + 1] - '0');
            i += 2;
            return true;
        }
        return false;
    };
    auto skip = [&](char sep) {
        if (i < n && t[i] == sep)
            ++i;
    };
    int year, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    bool timePart;
    if (t[0] == 'T') {
        // A time alone stands on day zero of the date-time type.
        year = 1899;
        month = 12;
        day = 30;
        i = 1;
        timePart = true;
    } else {
        if (!(IsDigit(t[0]) && IsDigit(t[1]) && IsDigit(t[2]) && IsDigit(t[3])))
            return false;
        year = (t[0] - '0') * 1000 + (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
        i = 4;
        skip('-');
        if (two(month)) {
            skip('-');
            two(day);
        }
        timePart = i < n && (t[i] == 'T' || t[i] == ' ');
        if (timePart)
            ++i;
    }
    if (timePart && two(hour)) {
        skip(':');
        if (two(minute)) {
            skip(':');
            two(second);
        }
    }
    key = ((((static_cast<std::int64_t>(year) * 100 + month) * 100 + day) * 100 + hour) * 100 +
           minute) *
              100 +
          second;
    return true;
}

int SystemNoCaseCallback(void*, int n1, const void* a, int n2, const void* b) {
    return SystemNoCaseCompare(
        std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(n1)),
        std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(n2)));
}

int Iso8601Callback(void*, int n1, const void* a, int n2, const void* b) {
    return Iso8601Compare(
        std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(n1)),
        std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(n2)));
}

} // namespace

int SystemNoCaseCompare(std::string_view a, std::string_view b) {
    const auto* p = reinterpret_cast<const unsigned char*>(a.data());
    const auto* q = reinterpret_cast<const unsigned char*>(b.data());
    const std::size_t n1 = a.size();
    const std::size_t n2 = b.size();
    // Notice identifiers are ASCII: while both sides are single bytes the positions stay
    // aligned and no decoding is needed.
    std::size_t i = 0;
    const std::size_t common = n1 < n2 ? n1 : n2;
    // Identifiers often share long prefixes: skip ASCII words that fold equal eight bytes at a
    // time; the byte loop below finds the difference inside a word.
    while (i + 8 <= common) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, p + i, 8);
        std::memcpy(&y, q + i, 8);
        if (((x | y) & 0x8080808080808080ULL) != 0)
            break;
        if (x != y) {
            const std::uint64_t fx = FoldAsciiWord(x);
            const std::uint64_t fy = FoldAsciiWord(y);
            if (fx != fy) {
                // The first differing byte in memory order decides.
                const std::uint64_t diff = fx ^ fy;
                const int shift = std::endian::native == std::endian::little
                                      ? std::countr_zero(diff) & ~7
                                      : 56 - (std::countl_zero(diff) & ~7);
                return int((fx >> shift) & 0xFF) - int((fy >> shift) & 0xFF);
            }
        }
        i += 8;
    }
    while (i < common) {
        const unsigned x = p[i];
        const unsigned y = q[i];
        if (x == y) {
            if (x >= 0x80)
                break;
            ++i;
            continue;
        }
        if ((x | y) >= 0x80)
            break;
        const int d = int(kFold[x]) - int(kFold[y]);
        if (d != 0)
            return d;
        ++i;
    }
    std::size_t j = i;
    while (i < n1 && j < n2) {
        const std::uint32_t x = Fold(NextCodePoint(p, n1, i));
        const std::uint32_t y = Fold(NextCodePoint(q, n2, j));
        if (x != y)
            return int(x) - int(y);
    }
    if (i < n1)
        return 1;
    if (j < n2)
        return -1;
    return 0;
}

int Iso8601Compare(std::string_view a, std::string_view b) {
    std::int64_t ka = 0;
    std::int64_t kb = 0;
    const bool dateA = ReadIso8601(a, ka);
    const bool dateB = ReadIso8601(b, kb);
    if (dateA && dateB)
        return ka < kb ? -1 : (ka > kb ? 1 : 0);
    // The engine needs one total order: a text that is no date-time sorts before every
    // date-time (an empty text stays first), so the two kinds never interleave into cycles.
    if (dateA != dateB)
        return dateA ? 1 : -1;
    return SystemNoCaseCompare(a, b);
}

int RegisterStoreCollations(sqlite3* db) {
    int rc =
        sqlite3_create_collation(db, "SYSTEMNOCASE", SQLITE_UTF8, nullptr, SystemNoCaseCallback);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_collation(db, "ISO8601", SQLITE_UTF8, nullptr, Iso8601Callback);
    return rc;
}
