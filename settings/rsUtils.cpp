#include "settings/rsUtils.h"

namespace {

inline unsigned char UpperByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

} // namespace

const char* StorageErrorPrefix(int Kind) {
    switch (Kind & 0x7F) {
    case 0: return "TrsStorage get key value error:";
    case 1: return "TrsXMLData parser error:";
    case 2: return "TrsStorage set key value error:";
    case 3: return "TrsSearch prepare search error:";
    case 4: return "TrsSearch error:";
    case 5: return "TrsRegData error:";
    default: return "Storage library error:";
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
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (A.size() == B.size())
        return 0;
    return A.size() < B.size() ? -1 : 1;
}
