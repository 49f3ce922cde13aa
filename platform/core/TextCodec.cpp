#include "platform/core/TextCodec.h"

#include "VostrelConfig.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <iconv.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

// Guards the code page name and the list of pair tables. It is not recursive, so code that holds
// it reads CodePageName() directly and not through AnsiCodePage().
std::mutex gCodePageMutex;

// Callers hold gCodePageMutex while they use the returned reference. The function-local static is
// initialised on first use, so it does not depend on the order of static initialisation.
std::string& CodePageName() {
    static std::string name = VOSTREL_ANSI_CODEPAGE;
    return name;
}

// One iconv conversion; iconv descriptors are not thread-safe, so each call opens its own.
class TIconv {
public:
    TIconv(const std::string& to, const std::string& from) {
        FHandle = iconv_open(to.c_str(), from.c_str());
        // iconv_open signals failure with the value -1 and not with null. Throwing here means the
        // destructor does not run, so iconv_close never sees an invalid handle.
        if (FHandle == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("unsupported code page conversion " + from + " -> " + to);
    }
    ~TIconv() { iconv_close(FHandle); }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;

    // Converts as much as it can. onInvalid(in, inLeft, out) is called at each input unit that
    // does not convert; it must consume input and may append output.
    template <typename OnInvalid>
    std::string Run(const char* data, size_t size, size_t unit, OnInvalid onInvalid) {
        // unit is the size of one input code unit: 2 for UTF-16LE, 1 for code page bytes. The
        // callback also gets skip by reference and may raise it to consume more than one unit, but
        // not more than inLeft.
        std::string out;
        out.reserve(size * 2 + 4);
        char buffer[4096];
        char* in = const_cast<char*>(data);
        size_t inLeft = size;
        while (inLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            // iconv advances in and dst and lowers both counts, also when it fails, so the output
            // made before an error is kept and the next round resumes where this one stopped.
            size_t rc = iconv(FHandle, &in, &inLeft, &dst, &dstLeft);
            out.append(buffer, dst - buffer);
            if (rc != static_cast<size_t>(-1))
                continue;
            // The output buffer is full: its content has been appended above, and the loop goes on
            // with an empty one.
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL (a truncated sequence at the end): skip one unit.
            size_t skip = unit < inLeft ? unit : inLeft;
            onInvalid(in, inLeft, skip, out);
            in += skip;
            inLeft -= skip;
            // Puts the descriptor back into its initial state, so what follows the bad input is
            // not read in a state left over from it.
            iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
        }
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        // A null input makes iconv write whatever a stateful encoding needs to return to its
        // initial state; for other encodings this adds nothing.
        iconv(FHandle, nullptr, nullptr, &dst, &dstLeft);
        out.append(buffer, dst - buffer);
        return out;
    }

private:
    iconv_t FHandle;
};

std::u16string FromUtf16Bytes(const std::string& bytes) {
    // Bytes are combined low byte first whatever the machine's own order; an odd last byte would
    // be dropped.
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return text;
}

void AppendUtf16Le(std::string& out, char16_t c) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
}

// Which byte pairs of a code page form one character: bit t of Pairs[l] is set when the bytes l
// and t convert as one character and l alone does not convert (a lead byte).
struct TPairTable {
    std::string CodePage;
    std::array<std::bitset<256>, 256> Pairs;
    std::bitset<256> Leads; // the bytes l with any pair
};

std::unique_ptr<TPairTable> MakePairTable(const std::string& codePage) {
    auto table = std::make_unique<TPairTable>();
    table->CodePage = codePage;
    iconv_t cv = iconv_open("UTF-16LE", codePage.c_str());
    // With a name iconv does not know, the table stays empty and each byte counts as a character
    // of its own.
    if (cv == reinterpret_cast<iconv_t>(-1))
        return table;
    auto converts = [cv](const char* bytes, size_t size, bool& incomplete) {
        char out[16];
        char* in = const_cast<char*>(bytes);
        size_t inLeft = size;
        char* dst = out;
        size_t dstLeft = sizeof out;
        // Each probe starts from the initial state, so an earlier failed one cannot influence it.
        iconv(cv, nullptr, nullptr, nullptr, nullptr);
        const size_t rc = iconv(cv, &in, &inLeft, &dst, &dstLeft);
        // EINVAL means the input ended inside a character, which is how a lead byte shows itself;
        // EILSEQ means the byte is invalid.
        incomplete = rc == static_cast<size_t>(-1) && errno == EINVAL;
        return rc != static_cast<size_t>(-1) && inLeft == 0;
    };
    for (int lead = 0x80; lead < 0x100; ++lead) {
        const char one = static_cast<char>(lead);
        bool incomplete = false;
        converts(&one, 1, incomplete);
        if (!incomplete)
            continue;
        // All 256 second bytes are tried, as a trail byte may lie in the ASCII range. In GBK, 0x81
        // alone is incomplete and 0x81 0x5C converts, so bit 0x5C of Pairs[0x81] is set.
        for (int trail = 0; trail < 0x100; ++trail) {
            const char two[2] = {one, static_cast<char>(trail)};
            bool cut = false;
            if (converts(two, 2, cut))
                table->Pairs[static_cast<size_t>(lead)].set(static_cast<size_t>(trail));
        }
        table->Leads[static_cast<size_t>(lead)] = table->Pairs[static_cast<size_t>(lead)].any();
    }
    iconv_close(cv);
    return table;
}

// The table of the code page in use, made on first need; tables are kept for the process's
// life, so a reader never sees one freed.
std::atomic<const TPairTable*> gPairTable{nullptr};

const TPairTable& PairTable() {
    // The usual path takes no lock. The acquire load pairs with the release store below, so a
    // thread that sees the pointer also sees the finished table.
    if (const TPairTable* t = gPairTable.load(std::memory_order_acquire))
        return *t;
    // The vector holds pointers, so growing it does not move the tables that readers may be using.
    // Returning to an earlier code page finds its table again.
    static std::vector<std::unique_ptr<TPairTable>> made;
    std::lock_guard lock(gCodePageMutex);
    const TPairTable* current = nullptr;
    for (const auto& t : made)
        if (t->CodePage == CodePageName())
            current = t.get();
    if (!current) {
        made.push_back(MakePairTable(CodePageName()));
        current = made.back().get();
    }
    gPairTable.store(current, std::memory_order_release);
    return *current;
}

} // namespace

size_t TTextCodec::AnsiPairLength(unsigned char lead, unsigned char trail) {
    return PairTable().Pairs[lead].test(trail) ? 2 : 1;
}

bool TTextCodec::AnsiLeads(unsigned char lead) {
    return PairTable().Leads.test(lead);
}

std::string TTextCodec::AnsiCodePage() {
    std::lock_guard lock(gCodePageMutex);
    return CodePageName();
}

void TTextCodec::SetAnsiCodePage(const std::string& name) {
    // Opening a converter first makes an unknown name throw before anything has changed.
    TIconv probe(name, "UTF-16LE");
    std::lock_guard lock(gCodePageMutex);
    CodePageName() = name;
    // Cleared under the same lock as the name changes, so PairTable() cannot publish a table for
    // the old name afterwards.
    gPairTable.store(nullptr, std::memory_order_release);
}

std::string TTextCodec::Utf16ToAnsi(std::u16string_view text, bool* lossless) {
    bool clean = true;
    std::string out;
    if (!text.empty()) {
        TIconv cv(AnsiCodePage(), "UTF-16LE");
        std::string bytes;
        bytes.reserve(text.size() * 2);
        for (char16_t c : text)
            AppendUtf16Le(bytes, c);
        auto unitAt = [](const char* p) {
            return static_cast<char16_t>(static_cast<unsigned char>(p[0]) |
                                         (static_cast<unsigned char>(p[1]) << 8));
        };
        out = cv.Run(bytes.data(), bytes.size(), 2,
                     [&](const char* in, size_t inLeft, size_t& skip, std::string& o) {
                         // A surrogate pair is one character: one replacement for both halves.
                         char16_t c = unitAt(in);
                         // U+1F600 arrives as D83D DE00 and gives one '?', with skip raised to 4.
                         // A lone half keeps the skip of 2 and gives one '?' as well.
                         if (c >= 0xD800 && c <= 0xDBFF && inLeft >= 4) {
                             char16_t next = unitAt(in + 2);
                             if (next >= 0xDC00 && next <= 0xDFFF)
                                 skip = 4;
                         }
                         o.push_back(DefaultChar);
                         clean = false;
                     });
    }
    if (lossless)
        *lossless = clean;
    return out;
}

std::u16string TTextCodec::AnsiToUtf16(std::string_view bytes) {
    if (bytes.empty())
        return {};
    TIconv cv("UTF-16LE", AnsiCodePage());
    return FromUtf16Bytes(
        cv.Run(bytes.data(), bytes.size(), 1,
               [](const char*, size_t, size_t&, std::string& o) { AppendUtf16Le(o, 0xFFFD); }));
}

std::string TTextCodec::Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    // Three bytes per unit is the upper bound: a surrogate pair takes four bytes for its two
    // units.
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // For D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra increment steps
            // over the second half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::u16string TTextCodec::Utf8ToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    size_t i = 0;
    const size_t n = bytes.size();
    auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < n) {
        unsigned char b = at(i);
        char32_t cp;
        size_t len;
        // min is the smallest value that needs this length; a smaller result is an overlong form
        // and is rejected.
        char32_t min;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F, len = 2, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F, len = 3, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07, len = 4, min = 0x10000;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        size_t k = 1;
        // Stops at the first byte that is not a continuation byte. E4 B8 AD gives 0x4, then 0x138,
        // then 0x4E2D.
        for (; k < len && i + k < n && (at(i + k) & 0xC0) == 0x80; ++k)
            cp = (cp << 6) | (at(i + k) & 0x3F);
        if (k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            // Only the bytes examined are consumed, as one U+FFFD: in E4 B8 41 the first two are
            // replaced and the 'A' is then read normally.
            i += k;
            continue;
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            // 0x1F600 less 0x10000 is 0xF600; its upper bits give D83D and its lower ten bits
            // DE00.
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string TTextCodec::Utf8ToAnsi(std::string_view bytes, bool* lossless) {
    return Utf16ToAnsi(Utf8ToUtf16(bytes), lossless);
}

std::string TTextCodec::AnsiToUtf8(std::string_view bytes) {
    return Utf16ToUtf8(AnsiToUtf16(bytes));
}
