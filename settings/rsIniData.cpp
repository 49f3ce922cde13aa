#include "settings/rsIniData.h"

#include "platform/core/FormatSettings.h"
#include "platform/core/TextCodec.h"
#include "settings/rsIniParser.h"
#include "settings/rsIniText.h"
#include "settings/rsUtils.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The line break is part of the marker because SaveToStream searches a text in which every
// template line already ends with CR LF; the cut then leaves no stray blank line at the head of
// the footer.
const char BodyMarker[] = "%BODY%\r\n";
// A continuation: backslash, CR, LF and two blanks.
const char HexLineBreak[] = "\\\r\n  ";

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    // Without this length check the loop would read past the end of a text shorter than the
    // prefix, such as "cu" against "curr:".
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = s[i], b = prefix[i];
        // Only the ASCII letters are folded, so a match does not depend on the locale.
        if (a >= 'a' && a <= 'z')
            a = static_cast<char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z')
            b = static_cast<char>(b - 'a' + 'A');
        if (a != b)
            return false;
    }
    return true;
}

bool EqualsNoCase(std::string_view s, std::string_view word) {
    return s.size() == word.size() && StartsWithNoCase(s, word);
}

// The text after "=" for a key record.
std::string ValueText(const TrsKeyItem& Item, const TFormatSettings& Fs, bool FixedDate,
                      bool CompactHex) {
    char buf[64];
    switch (Item.Kind) {
    case ktEmpty:
        return {};
    case ktString:
        // Both forms keep a text from being taken for another kind: the loader strips the quotes
        // of "12" and stores text, where a bare 12 would become an integer.
        return rsIniNeedsEscape(Item.Data) ? rsIniEscapedText(Item.Data)
                                           : rsIniQuotedText(Item.Data);
    case ktBinary:
        return "hex:" +
               HexText(Item.Data, HexLineBreak, static_cast<int>(Item.Name.size()) + 6, CompactHex);
    case ktInteger:
    case ktReserved:
        // Both kinds share the plain number form, so the file does not tell a ktReserved value
        // from a ktInteger one.
        return std::to_string(Item.ValueInt32());
    case ktFloat:
        return rsIniFloatText(Item.ValueDouble(), Fs.DecimalSeparator);
    case ktCurrency:
        return "curr:" + CurrToStr(TCurrency::FromScaled(Item.ValueInt64()), Fs);
    case ktDateTime:
        // The fixed form is built from the date's separate fields and does not depend on the
        // format settings. The "date:" form follows them, so it must be read under matching
        // settings.
        if (FixedDate) {
            TrsIniFixedDate d;
            DecodeDate(Item.ValueDouble(), d.Year, d.Month, d.Day);
            DecodeTime(Item.ValueDouble(), d.Hour, d.Minute, d.Second, d.MSec);
            return "fxdate:" + rsIniFixedDateText(d);
        }
        return "date:" + DateTimeToStr(Item.ValueDouble(), Fs);
    case ktBoolean:
        return Item.ValueInt32() != 0 ? "True" : "False";
    case ktPoint: {
        TrsPoint p = Item.ValuePoint();
        std::snprintf(buf, sizeof buf, "point:%d,%d", p.X, p.Y);
        return buf;
    }
    case ktInt64: {
        // A 64-bit 5 is written as "int64:5", since a bare 5 would come back as a 32-bit integer;
        // 5000000000 needs no prefix.
        int64_t v = Item.ValueInt64();
        // Outside the 32-bit range the plain number reads back as 64-bit by its size.
        if (v >= INT32_MIN && v <= INT32_MAX)
            return "int64:" + std::to_string(v);
        return std::to_string(v);
    }
    }
    // Codes above ktReserved carry no payload.
    return {};
}

// The parser's rules for a key line, as a check that the line gives back its name: the line is
// trimmed, a bracketed line is a header, a comment mark starts no key, the name ends at the first
// "=", and the name is then resolved as a path.
bool KeyNameReadsBack(std::string_view Name, std::string_view FirstValueLine) {
    if (Name.empty())
        return true;
    // One pass over the characters: no line end, zero byte, "=" or separator.
    for (size_t i = 0; i < Name.size(); i += TTextCodec::AnsiCharLength(Name, i)) {
        // The loop steps by whole characters because in a double-byte code page the second byte of
        // a character can have the code of a backslash, which must not count as a separator.
        const char c = Name[i];
        if (c == '=' || c == '\r' || c == '\n' || c == '\0' || IsPathSeparator(c))
            return false;
    }
    const auto first = static_cast<unsigned char>(Name.front());
    // Only the front of the name can be lost to trimming, as "=" always follows its end. A leading
    // blank would vanish, and a leading "#" or ";" would turn the line into a comment.
    if (first <= 32 || first == '#' || first == ';')
        return false;
    if (first == '[') {
        // The name "[a" with a value line "x]" would give "[a=x]", which reads as a header.
        // Trailing blanks are dropped first because the parser trims the line before it looks for
        // the bracket.
        while (!FirstValueLine.empty() && static_cast<unsigned char>(FirstValueLine.back()) <= 32)
            FirstValueLine.remove_suffix(1);
        // With nothing left of the value, the line ends in the "=" after the name, so it cannot
        // pass for a header.
        const char last = FirstValueLine.empty() ? '=' : FirstValueLine.back();
        return last != ']';
    }
    return true;
}

// A header line gives back the section's chain of names when its path splits into them.
bool SectionPathReadsBack(const TrsStorage& Store, int Index, std::string_view Path) {
    // The explicit length 3 keeps the zero byte in the searched set; a plain literal would end
    // before it.
    if (Path.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return false;
    size_t end = Path.size();
    // Walks from the section up to the root, comparing path parts from the right. For "a\b" it
    // matches "b" with the section, then "a" with its parent. A single section whose own name is
    // "a\b" fails at once, as "b" is not its name.
    for (int s = Index; s >= 0;) {
        const TrsSectionItem& item = Store.Sections(s);
        const size_t sep = LastPathSeparator(Path.substr(0, end));
        const size_t begin = sep == std::string_view::npos ? 0 : sep + 1;
        if (Path.substr(begin, end - begin) != item.Name)
            return false;
        s = item.ParentId == 0 ? -1 : Store.IndexOfSectionId(item.ParentId);
        // The chain of parents and the path must run out in the same round; a part or a parent
        // left over means the header would name a different section.
        if ((s < 0) != (sep == std::string_view::npos))
            return false;
        end = sep;
    }
    return true;
}

// A name for a message: control bytes as "$" and two hex digits, as the escaped value form.
std::string Printable(std::string_view Name) {
    std::string out;
    for (char c : Name) {
        if (static_cast<unsigned char>(c) < 32) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "$%02X", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

[[noreturn]] void RaiseNotRepresentable(const std::string& What) {
    RaiseStorageError(6, What + " cannot be written to an INI file: it would read back as "
                                "another name.");
}

// Refuses, before anything is written, a store holding a written section or key whose name
// the file cannot give back: a save must read back as it was stored. Returns the header paths
// of the sections (the root's first), which the writer then uses.
std::vector<std::string> CheckNamesReadBack(TrsStorage& Store, const TFormatSettings& Fs,
                                            bool FixedDate, bool CompactHex, bool SaveEmpty) {
    std::vector<std::string> paths(static_cast<size_t>(Store.SectionCount()) + 1);
    for (int s = -1; s < Store.SectionCount(); ++s) {
        const int id = s < 0 ? 0 : Store.Sections(s).Id;
        int first = -1, last = -1;
        const bool hasKeys = Store.FindKeyRange(id, first, last);
        if (!hasKeys && !SaveEmpty)
            continue;
        const int slot = s + 1; // the root, -1, is the first
        std::string& path = paths[static_cast<size_t>(slot)];
        path = Store.SectionPath(s);
        if (s >= 0 && !SectionPathReadsBack(Store, s, path))
            RaiseNotRepresentable("The section \"" + Printable(path) + "\"");
        for (int k = first; hasKeys && k < last; ++k) {
            const TrsKeyItem& item = Store.KeyItems(k);
            // Only a name in brackets depends on its value's text.
            std::string value;
            if (!item.Name.empty() && item.Name.front() == '[') {
                value = ValueText(item, Fs, FixedDate, CompactHex);
                value.erase(std::min(value.find_first_of("\r\n"), value.size()));
            }
            if (!KeyNameReadsBack(item.Name, value))
                RaiseNotRepresentable("The key \"" + Printable(item.Name) + "\" of section \"" +
                                      Printable(path) + "\"");
        }
    }
    return paths;
}

} // namespace

// Decodes the parser's key lines into the current store.
class TrsIniLoader : public TrsIniSink {
public:
    // Data and Store are held by reference and must outlive the loader. The format settings are
    // copied once, so a whole load decodes numbers and dates under the same settings.
    TrsIniLoader(TrsIniData& Data, TrsStorage& Store)
        : FData(Data), FStore(Store), FFormat(TFormatSettings::Current()) {}

    void IniReserve(int Sections, int Keys) override {
        FStore.ReserveSections(Sections);
        FStore.ReserveKeys(Keys);
        FData.ProgressStart(Keys);
    }

    void IniSection(std::string_view Path) override {
        FStore.SetRootSection(std::string(Path));
        // A negative index means the root, so a header that leads to the root does not count as
        // something taken from the file.
        if (FStore.CurrentSection() >= 0)
            ++FTaken;
    }

    void IniKey(std::string_view NameView, std::string_view Value, std::string_view HexText,
                bool IsHex) override {
        // Steps before decoding, so that dropped lines count too and the progress can reach the
        // number of keys announced in IniReserve.
        FData.ProgressStep();
        std::string name(NameView);
        if (IsHex) {
            // Hex that is no hex reads as no bytes.
            const std::string bytes = rsIniReadHex(HexText).value_or(std::string());
            // Malformed hex still creates the key, with no bytes in it, and counts as taken.
            FStore.WriteBinary(name, bytes.data(), bytes.size());
            ++FTaken;
            return;
        }
        if (Decode(name, Value))
            ++FTaken;
    }

    // The keys written and the sections named, for telling a damaged file.
    int64_t Taken() const { return FTaken; }

private:
    // False for a line that is dropped.
    bool Decode(const std::string& Name, std::string_view Value) {
        // A ktEmpty key is written as a bare "name=", so it comes back through here as an empty
        // text.
        if (Value.empty()) {
            FStore.WriteVariant(Name, TVariant(std::string()));
            return true;
        }
        // The length test matters for a lone quote, which is both first and last character: it
        // falls through and is stored as that one character. Quotes inside the outer pair are
        // kept, so "a"b" gives a"b.
        if (Value.size() >= 2 && Value.front() == '"' && Value.back() == '"') {
            FStore.WriteVariant(Name, TVariant(std::string(Value.substr(1, Value.size() - 2))));
            return true;
        }
        char first = Value.front();
        // A text that merely starts like a number, such as "12abc", leaves this block through
        // ncNone, matches no letter below and ends up stored as plain text.
        if (first == '+' || first == '-' || (first >= '0' && first <= '9')) {
            std::string text(Value);
            switch (rsIniNumberTest(Value, FFormat.DecimalSeparator)) {
            case ncInteger:
                FStore.WriteInteger(Name, StrToInt(text));
                return true;
            case ncFloat:
                FStore.WriteFloat(Name, StrToFloat(text, FFormat));
                return true;
            case ncInt64:
                FStore.WriteInt64(Name, StrToInt64(text));
                return true;
            case ncNone:
                break;
            }
        }
        // The first letter only narrows down which prefixes to compare. A value such as "cat"
        // enters the "c" case, fails the prefix test and breaks out to the plain text store at the
        // end.
        switch (first) {
        case 'c':
        case 'C':
            if (StartsWithNoCase(Value, "curr:")) {
                FStore.WriteVariant(Name,
                                    TVariant(StrToCurr(std::string(Value.substr(5)), FFormat)));
                return true;
            }
            break;
        case 'd':
        case 'D':
            if (StartsWithNoCase(Value, "date:")) {
                FStore.WriteVariant(
                    Name, TVariant::FromDate(StrToDateTime(std::string(Value.substr(5)), FFormat)));
                return true;
            }
            break;
        case 'f':
        case 'F':
            if (EqualsNoCase(Value, "False")) {
                FStore.WriteVariant(Name, TVariant(false));
                return true;
            }
            if (StartsWithNoCase(Value, "fxdate:")) {
                // A text without the fixed shape is dropped; one in shape but out of range is a
                // conversion error.
                if (const auto fixed = rsIniParseFixedDate(Value.substr(7))) {
                    const TrsIniFixedDate& d = *fixed;
                    TDateTime date = EncodeDate(d.Year, d.Month, d.Day);
                    TDateTime time = EncodeTime(d.Hour, d.Minute, d.Second, d.MSec);
                    // In a TDateTime the fraction is the time of day even when the day number is
                    // negative. Day -1 at 06:00 is -1 - 0.25 = -1.25; adding would give -0.75,
                    // which is 18:00 on day 0.
                    FStore.WriteVariant(Name,
                                        TVariant::FromDate(date < 0 ? date - time : date + time));
                    return true;
                }
                // The key is not created and IniKey does not count the line.
                return false;
            }
            break;
        case 'i':
        case 'I':
            if (StartsWithNoCase(Value, "int64:")) {
                FStore.WriteInt64(Name, StrToInt64(std::string(Value.substr(6))));
                return true;
            }
            break;
        case 'p':
        case 'P':
            if (StartsWithNoCase(Value, "point:")) {
                // The first comma parts the coordinates: "point:3,4" gives "3" and "4". Without a
                // comma, x gets the whole rest and y an empty text, and StrToInt decides what
                // becomes of them.
                std::string_view rest = Value.substr(6);
                size_t comma = rest.find(',');
                std::string x(rest.substr(0, comma));
                std::string y = comma == std::string_view::npos
                                    ? std::string()
                                    : std::string(rest.substr(comma + 1));
                TrsPoint p;
                p.X = StrToInt(x);
                p.Y = StrToInt(y);
                FStore.WritePoint(Name, p);
                return true;
            }
            break;
        case 't':
        case 'T':
            if (EqualsNoCase(Value, "True")) {
                FStore.WriteVariant(Name, TVariant(true));
                return true;
            }
            if (StartsWithNoCase(Value, "text:")) {
                FStore.WriteString(Name, rsIniUnescapeText(Value.substr(5)));
                return true;
            }
            break;
        default:
            break;
        }
        // Whatever matches no known form is kept as text, so an unquoted "name=hello" keeps its
        // value.
        FStore.WriteVariant(Name, TVariant(std::string(Value)));
        return true;
    }

    TrsIniData& FData;
    TrsStorage& FStore;
    TFormatSettings FFormat;
    int64_t FTaken = 0;
};

TrsIniData::TrsIniData(TComponent* AOwner) : TrsStreamData(AOwner) {
    FDefaultExt = ".ini";
}

bool TrsIniData::TemplateStored() const {
    // The default template is the single line "%BODY%" and is not published. An empty template
    // differs from it, so it is published, as an empty text.
    return !(FTemplate.size() == 1 && FTemplate[0] == "%BODY%");
}

void TrsIniData::GetPublishedProperties(std::vector<TPublishedValue>& List) const {
    TrsStreamData::GetPublishedProperties(List);
    if (TemplateStored()) {
        std::string text;
        for (const std::string& line : FTemplate)
            text += line + "\r\n";
        List.push_back({"Template", TVariant(text)});
    }
    static const char* const compact[] = {"coHexStr"};
    List.push_back({"CompactOptions", TVariant(rsSetText(FCompactOptions.Bits(), compact, 1))});
    List.push_back({"FixedDateTimeFormat", TVariant(FFixedDateTimeFormat)});
}

bool TrsIniData::SetPublishedProperty(const std::string& Name, const TVariant& Value) {
    if (SameNames(Name, "Template")) {
        // One line each up to CR LF, LF or CR.
        FTemplate.clear();
        const std::string text = Value.ToString();
        size_t i = 0;
        while (i < text.size()) {
            size_t end = text.find_first_of("\r\n", i);
            if (end == std::string::npos)
                end = text.size();
            // "a", CR LF, CR LF, "b" gives the lines "a", "" and "b". A line break at the very end
            // adds no further line, so the text made by GetPublishedProperties gives back the same
            // list.
            FTemplate.push_back(text.substr(i, end - i));
            i = end;
            if (i < text.size() && text[i] == '\r')
                ++i;
            if (i < text.size() && text[i] == '\n')
                ++i;
        }
        return true;
    }
    if (SameNames(Name, "CompactOptions")) {
        static const char* const compact[] = {"coHexStr"};
        const auto bits = rsParseSetText(Value.ToString(), compact, 1);
        // An unreadable set text is refused and leaves the current options as they were.
        if (!bits)
            return false;
        FCompactOptions = TrsIniCompactOptions::FromBits(*bits);
        return true;
    }
    if (SameNames(Name, "FixedDateTimeFormat")) {
        FFixedDateTimeFormat = Value.ToBoolean();
        return true;
    }
    return TrsStreamData::SetPublishedProperty(Name, Value);
}

void TrsIniData::LoadFromStream(TStream& Stream) {
    TrsStreamData::LoadFromStream(Stream);
    TrsStorage* store = CurrentStore();
    if (!store)
        return;
    // Only what lies after the stream's current position is read; a position beyond the end counts
    // as nothing to read.
    int64_t size = Stream.Size() - Stream.Position();
    std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
    // Cuts the buffer to the bytes actually read, so a short read leaves no zero bytes for the
    // parser.
    bytes.resize(
        static_cast<size_t>(Stream.Read(bytes.data(), static_cast<int64_t>(bytes.size()))));
    std::string text = rsIniTextBuffer(bytes.data(), bytes.size());
    TrsIniLoader loader(*this, *store);
    rsIniParse(text, loader);
    // Reached only when the whole text was parsed; an exception from a value's conversion passes
    // through and the count is not reported.
    SetValuesTaken(loader.Taken());
}

void TrsIniData::SaveToStream(TStream& Stream) {
    std::vector<std::string> paths;
    if (TrsStorage* store = CurrentStore())
        paths = CheckNamesReadBack(*store, TFormatSettings::Current(), FFixedDateTimeFormat,
                                   FCompactOptions.Contains(coHexStr),
                                   store->Options().Contains(soSaveEmptySection));
    TrsStreamData::SaveToStream(Stream);
    BufferReset();
    std::string frame;
    for (const std::string& line : FTemplate) {
        frame += line;
        frame += "\r\n";
    }
    std::string header = frame, footer;
    if (size_t body = frame.find(BodyMarker); body != std::string::npos) {
        header = frame.substr(0, body);
        footer = frame.substr(body + std::strlen(BodyMarker));
    }
    BufferWrite(header);

    TrsStorage* store = CurrentStore();
    if (store) {
        const TFormatSettings fs = TFormatSettings::Current();
        bool compactHex = FCompactOptions.Contains(coHexStr);
        bool saveEmpty = store->Options().Contains(soSaveEmptySection);
        ProgressStart(store->KeyCount());
        DoProgress();
        for (int s = -1; s < store->SectionCount(); ++s) {
            int id = s < 0 ? 0 : store->Sections(s).Id;
            int first = -1, last = -1;
            bool hasKeys = store->FindKeyRange(id, first, last);
            if (!hasKeys && !saveEmpty)
                continue;
            BufferWrite('[');
            const int slot = s + 1;
            BufferWrite(paths[static_cast<size_t>(slot)]);
            BufferWrite(']');
            BufferWriteLineBreak();
            if (!hasKeys)
                continue;
            for (int k = first; k < last; ++k) {
                const TrsKeyItem& item = store->KeyItems(k);
                BufferWrite(item.Name);
                BufferWrite('=');
                BufferWrite(ValueText(item, fs, FFixedDateTimeFormat, compactHex));
                BufferWriteLineBreak();
                ProgressStep();
            }
            BufferWriteLineBreak();
        }
    }
    if (!footer.empty() && footer != "\r\n")
        BufferWrite(footer);
    BufferFlush();
}
