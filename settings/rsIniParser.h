#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The line structure of the INI settings format, apart from the store: where sections and keys
// begin, comments, and hex values that run over continuation lines. What a value means is left
// to the receiver.
class TrsIniSink {
public:
    virtual ~TrsIniSink() = default;
    // The counted section and key lines, once, before any other call.
    virtual void IniReserve(int sections, int keys) = 0;
    // A header line; the text between the brackets.
    virtual void IniSection(std::string_view path) = 0;
    // A key line. For a value beginning with "hex:" (any case), hexText is the text after the
    // prefix up to the end of its last continuation line and isHex is true.
    virtual void IniKey(std::string_view name, std::string_view value, std::string_view hexText,
                        bool isHex) = 0;
};

// The byte text of a file: UTF-16 with a byte-order mark (either order) is converted to the ANSI
// code page, characters that do not convert becoming the codec's default character; any other
// content is taken as it is. The text ends at its first zero byte (or zero 16-bit unit).
std::string rsIniTextBuffer(const void* data, size_t size);

// Parses a byte text. Nothing before the first line with "[" in its first column is read.
void rsIniParse(std::string_view text, TrsIniSink& sink);
