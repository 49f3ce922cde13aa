#pragma once

#include "platform/core/Exception.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The exception of the settings store family.
class TrsException : public Exception {
public:
    using Exception::Exception;
};

// Raises TrsException with the prefix of Kind (its low seven bits), a blank and Text.
[[noreturn]] void RaiseStorageError(int Kind, const std::string& Text);
// The prefix RaiseStorageError uses for Kind.
const char* StorageErrorPrefix(int Kind);

// Two upper-case hex digits per byte. Unless Compact, bytes are separated by commas and a line
// break is inserted so that lines stay within 78 columns, counting from StartColumn.
std::string HexText(const void* Bytes, size_t Count, std::string_view LineBreak, int StartColumn,
                    bool Compact);
inline std::string HexText(std::string_view Bytes, std::string_view LineBreak, int StartColumn,
                           bool Compact) {
    return HexText(Bytes.data(), Bytes.size(), LineBreak, StartColumn, Compact);
}

// Name order of the store: bytes compared unsigned after mapping ASCII a-z to A-Z; a prefix
// sorts first. Negative, zero or positive.
int CompareNames(std::string_view A, std::string_view B);
inline bool SameNames(std::string_view A, std::string_view B) {
    return A.size() == B.size() && CompareNames(A, B) == 0;
}
// Setting paths accept both separators.
inline bool IsPathSeparator(char C) {
    return C == '\\' || C == '/';
}
// Paths are split on their characters in the ANSI code page, not on bytes: the second byte of a
// GBK character can be a backslash and is no separator. Each gives a position or npos.
size_t FindPathSeparator(std::string_view Path, size_t From = 0);
size_t LastPathSeparator(std::string_view Path);
inline bool HasPathSeparator(std::string_view Path) {
    return FindPathSeparator(Path) != std::string_view::npos;
}

// Base64 with the RFC 4648 alphabet and no "=": a last group of 1 or 2 bytes gives 2 or 3
// characters. Decoding gives empty bytes for any other character (including "=") and for a last
// group of a single character.
std::string Base64Encode(std::string_view Bytes);
std::string Base64Decode(std::string_view Text);
