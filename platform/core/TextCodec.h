#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Conversions between the program's ANSI code page (bytes), UTF-8 (bytes) and UTF-16.
// Byte strings live in std::string, UTF-16 text in std::u16string.
class TTextCodec {
public:
    // What the ANSI side writes for a character it cannot encode, as the desktop platform did.
    static constexpr char DefaultChar = '?';

    // The code page in use: VOSTREL_ANSI_CODEPAGE unless a test changed it. A copy, so that a
    // concurrent change cannot pull the text from under the caller.
    static std::string AnsiCodePage();
    // For tests; an iconv name such as "GBK" or "CP1252".
    static void SetAnsiCodePage(const std::string& name);

    // Bytes of the character that begins at text[i] in the ANSI code page: 2 for a lead byte
    // followed by one of its trail bytes (a GBK trail byte can be 0x5C, the backslash), else 1.
    // Bytes below 0x80 are single characters in every code page the program runs on.
    static size_t AnsiCharLength(std::string_view text, size_t i) {
        if (static_cast<unsigned char>(text[i]) < 0x80 || i + 1 >= text.size())
            return 1;
        return AnsiPairLength(static_cast<unsigned char>(text[i]),
                              static_cast<unsigned char>(text[i + 1]));
    }

    // Whether the byte can begin a two-byte character; a byte after one that cannot always
    // begins a character, which lets a reader find a character boundary going backwards.
    static bool AnsiMayLead(char c) {
        return static_cast<unsigned char>(c) >= 0x80 && AnsiLeads(static_cast<unsigned char>(c));
    }

    // Characters that do not convert become DefaultChar; *lossless tells whether any did.
    static std::string Utf16ToAnsi(std::u16string_view text, bool* lossless = nullptr);
    // Bytes that are not valid in the code page become U+FFFD.
    static std::u16string AnsiToUtf16(std::string_view bytes);

    // Exact conversions; invalid UTF-8 bytes and lone surrogates become U+FFFD.
    static std::string Utf16ToUtf8(std::u16string_view text);
    static std::u16string Utf8ToUtf16(std::string_view bytes);

    static std::string Utf8ToAnsi(std::string_view bytes, bool* lossless = nullptr);
    static std::string AnsiToUtf8(std::string_view bytes);

    // Names as the remote formats and the database compare them: ASCII letters without case,
    // every other byte as it is. Inline: table and field lookups call it per name.
    static constexpr char AsciiLower(char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    static constexpr bool SameTextAscii(std::string_view a, std::string_view b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (AsciiLower(a[i]) != AsciiLower(b[i]))
                return false;
        return true;
    }

private:
    static size_t AnsiPairLength(unsigned char lead, unsigned char trail);
    static bool AnsiLeads(unsigned char lead);
};
