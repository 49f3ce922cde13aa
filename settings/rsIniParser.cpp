/*
 * Turns the bytes of a settings file into one byte text and splits that text into section and key
 * events for a sink. rsIniParse goes over the lines twice: the first pass counts headers and keys
 * so that the receiver can reserve room, the second delivers them in file order. Both passes step
 * with LineAt. What the sink gets are views into the caller's text, so they last no longer than
 * that text does.
 */
#include "settings/rsIniParser.h"

#include "platform/core/TextCodec.h"

#include <algorithm>
#include <climits>

namespace {

// One physical line: [Begin, End) without its line break; Next is where the following line
// begins (after one CR and then one LF).
struct TLine {
    size_t Begin = 0, End = 0, Next = 0;
};

// Next lies past pos whenever pos is inside the text, even on an empty line, and that is what ends
// the loops below. LF followed by CR counts as two line breaks.
TLine LineAt(std::string_view text, size_t pos) {
    TLine line;
    line.Begin = pos;
    size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n')
        ++end;
    line.End = end;
    if (end < text.size() && text[end] == '\r')
        ++end;
    if (end < text.size() && text[end] == '\n')
        ++end;
    line.Next = end;
    return line;
}

// The unsigned cast keeps bytes above 127, negative where char is signed, from being trimmed as
// blanks.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32)
        s.remove_suffix(1);
    return s;
}

bool HasHexPrefix(std::string_view value) {
    return value.size() >= 4 && (value[0] == 'h' || value[0] == 'H') &&
           (value[1] == 'e' || value[1] == 'E') && (value[2] == 'x' || value[2] == 'X') &&
           value[3] == ':';
}

bool IsComment(char c) {
    return c == '#' || c == '/' || c == ';' || c == '\\';
}

} // namespace

std::string rsIniTextBuffer(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    bool le = size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    bool be = size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    if (!le && !be) {
        std::string_view text(static_cast<const char*>(data), size);
        return std::string(text.substr(0, text.find('\0')));
    }
    std::u16string units;
    units.reserve((size - 2) / 2);
    for (size_t i = 2; i + 1 < size; i += 2) {
        auto unit = static_cast<char16_t>(le ? bytes[i] | (bytes[i + 1] << 8)
                                             : (bytes[i] << 8) | bytes[i + 1]);
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return TTextCodec::Utf16ToAnsi(units);
}

void rsIniParse(std::string_view text, TrsIniSink& sink) {
    text = text.substr(0, text.find('\0'));

    // Everything before the first header in the first column is ignored.
    size_t start = 0;
    while (start < text.size() && text[start] != '[')
        start = LineAt(text, start).Next;
    // The sink still gets its one IniReserve call when no header is found.
    if (start >= text.size())
        return sink.IniReserve(0, 0);

    // This pass looks at the first column alone, so comments and continuation lines count as keys
    // and keys indented by a space do not; the sums are a size hint, not a limit.
    size_t sections = 0, keys = 0;
    for (size_t p = start; p < text.size();) {
        TLine line = LineAt(text, p);
        if (line.End > line.Begin) {
            char c = text[line.Begin];
            if (c == '[')
                ++sections;
            else if (c != ' ')
                ++keys;
        }
        p = line.Next;
    }
    // Counts of a text beyond 2 GB would not fit the store's counters.
    auto clamp = [](size_t n) { return static_cast<int>(std::min<size_t>(n, INT_MAX)); };
    sink.IniReserve(clamp(sections), clamp(keys));
    if (sections == 0 && keys == 0)
        return;

    for (size_t p = start; p < text.size();) {
        TLine raw = LineAt(text, p);
        p = raw.Next;
        std::string_view line = Trim(text.substr(raw.Begin, raw.End - raw.Begin));
        if (line.empty())
            continue;
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            sink.IniSection(line.substr(1, line.size() - 2));
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string_view::npos || IsComment(line.front()))
            continue;
        // The first "=" splits the line and the blanks next to it stay: "a = 1" gives the name "a
        // " and the value " 1".
        std::string_view name = line.substr(0, eq);
        std::string_view value = line.substr(eq + 1);
        if (!HasHexPrefix(value)) {
            sink.IniKey(name, value, {}, false);
            continue;
        }
        // The value goes on over line breaks while a line's last character is a comma or a
        // backslash; it takes the rest of its first line untrimmed.
        size_t hexBegin = static_cast<size_t>(value.data() - text.data()) + 4;
        // Raw line ends count here, so a blank after the comma ends the value. Testing End > Begin
        // keeps an empty line from looking at the byte before it.
        TLine last = raw;
        while (last.End < text.size() && last.End > last.Begin &&
               (text[last.End - 1] == ',' || text[last.End - 1] == '\\') && last.Next < text.size())
            last = LineAt(text, last.Next);
        p = last.Next;
        sink.IniKey(name, value, text.substr(hexBegin, last.End - hexBegin), true);
    }
}
