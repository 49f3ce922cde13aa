#include "settings/rsUtils.h"

#include "platform/core/TextCodec.h"

namespace {

// Depends on no locale: only the ASCII letters a to z change, and bytes from 0x80 up come back as
// they are.
inline unsigned char UpperByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

} // namespace

const char* StorageErrorPrefix(int Kind) {
    switch (Kind & 0x7F) {
    case 0:
        return "TrsStorage get key value error:";
    case 1:
        return "TrsXMLData parser error:";
    case 2:
        return "TrsStorage set key value error:";
    case 3:
        return "TrsSearch prepare search error:";
    case 4:
        return "TrsSearch error:";
    case 5:
        return "TrsRegData error:";
    default:
        return "Storage library error:";
    }
}

void RaiseStorageError(int Kind, const std::string& Text) {
    throw TrsException(std::string(StorageErrorPrefix(Kind)) + " " + Text);
}

std::string HexText(const void* Bytes, size_t Count, std::string_view LineBreak, int StartColumn,
                    bool Compact) {
    static const char digits[] = "0123456789ABCDEF";
    const unsigned char* p = static_cast<const unsigned char*>(Bytes);
    std::string out;
    if (Count == 0)
        return out;
    if (Compact) {
        out.resize(Count * 2);
        for (size_t i = 0; i < Count; ++i) {
            out[2 * i] = digits[p[i] >> 4];
            out[2 * i + 1] = digits[p[i] & 15];
        }
        return out;
    }
    // For "\r\n" P is 1 while Q and L are 2, so the limit below is 77 and a new line starts at
    // column 1. An indent of two blanks after the line feed raises L to 4 and that start to 3.
    const size_t cr = LineBreak.find('\r');
    const size_t lf = LineBreak.find('\n');
    const int P = cr == std::string_view::npos ? 0 : static_cast<int>(cr) + 1;
    const int Q = lf == std::string_view::npos ? 0 : static_cast<int>(lf) + 1;
    const int L = static_cast<int>(LineBreak.size());
    out.reserve(Count * 3 + Count / 20 * LineBreak.size());
    int column = StartColumn + 1;
    for (size_t i = 0; i < Count; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
        if (i + 1 == Count)
            break;
        out += ',';
        column += 3;
        // With "\r\n" and column 1, 26 bytes bring the column to 79, the first value above 77. The
        // break also needs two bytes left, so a lone last byte stays on the current line.
        if (column > 78 - P && Count - i - 1 >= 2) {
            out += LineBreak;
            column = L - Q + 1;
        }
    }
    return out;
}

int CompareNames(std::string_view A, std::string_view B) {
    const size_t n = A.size() < B.size() ? A.size() : B.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char a = UpperByte(static_cast<unsigned char>(A[i]));
        unsigned char b = UpperByte(static_cast<unsigned char>(B[i]));
        // Because letters are folded upwards, '_' (0x5F) sorts after them; folding to lower case
        // would change the order.
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (A.size() == B.size())
        return 0;
    return A.size() < B.size() ? -1 : 1;
}

namespace {
constexpr char Base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Digit(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

std::string Base64Encode(std::string_view Bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(Bytes.data());
    const size_t n = Bytes.size();
    std::string out;
    out.reserve((n + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
        out += Base64Alphabet[v >> 18];
        out += Base64Alphabet[(v >> 12) & 63];
        out += Base64Alphabet[(v >> 6) & 63];
        out += Base64Alphabet[v & 63];
    }
    // A short last group is filled with zero bits: "M" (0x4D) gives the digits 19 and 16, which is
    // "TQ".
    if (n - i == 1) {
        const uint32_t v = uint32_t{p[i]} << 16;
        out += Base64Alphabet[v >> 18];
        out += Base64Alphabet[(v >> 12) & 63];
    } else if (n - i == 2) {
        const uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8);
        out += Base64Alphabet[v >> 18];
        out += Base64Alphabet[(v >> 12) & 63];
        out += Base64Alphabet[(v >> 6) & 63];
    }
    return out;
}

std::string Base64Decode(std::string_view Text) {
    // A single leftover character carries 6 bits, too few for a byte.
    if (Text.size() % 4 == 1)
        return {};
    std::string out;
    out.reserve(Text.size() / 4 * 3 + 2);
    uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : Text) {
        const int d = Base64Digit(c);
        if (d < 0)
            return {};
        acc = ((acc << 6) | static_cast<uint32_t>(d)) & 0xFFFFFFu;
        bits += 6;
        // The pending bits run 6, 12, 10, 8 over four characters and yield three bytes. Bits left
        // at the end are dropped, so "TQ" and "TR" both decode to "M".
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

size_t FindPathSeparator(std::string_view Path, size_t From) {
    // From has to be the start of a character, or the steps run out of phase with the text.
    for (size_t i = From; i < Path.size(); i += TTextCodec::AnsiCharLength(Path, i))
        if (IsPathSeparator(Path[i]))
            return i;
    return std::string_view::npos;
}

size_t LastPathSeparator(std::string_view Path) {
    // Backwards, as deep paths are cut one level at a time: a separator byte counts when a walk
    // from the last sure character start before it lands on it.
    for (size_t r = Path.size(); r-- > 0;) {
        if (!IsPathSeparator(Path[r]))
            continue;
        size_t i = r;
        // A byte that cannot lead must end a character, so the position after it is a sure start.
        while (i > 0 && TTextCodec::AnsiMayLead(Path[i - 1]))
            --i;
        while (i < r)
            i += TTextCodec::AnsiCharLength(Path, i);
        // In GBK, 81 5C after a plain letter is stepped over as one character; in 81 81 5C the
        // walk lands on the 5C, which counts.
        if (i == r)
            return r;
    }
    return std::string_view::npos;
}
