#include "platform/qt/PopupHtml.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace {

enum TPopupElement { peP, peB, peStrong, peI, peEm, peU, peFont, peBr, peA, peCount };

constexpr std::array<QLatin1StringView, peCount> ElementNames = {
    QLatin1StringView("p"),    QLatin1StringView("b"),  QLatin1StringView("strong"),
    QLatin1StringView("i"),    QLatin1StringView("em"), QLatin1StringView("u"),
    QLatin1StringView("font"), QLatin1StringView("br"), QLatin1StringView("a")};

bool Is(QStringView word, QLatin1StringView name) {
    return word.compare(name, Qt::CaseInsensitive) == 0;
}

int ElementOf(QStringView name) {
    for (int i = 0; i < peCount; ++i)
        if (Is(name, ElementNames[i]))
            return i;
    return -1;
}

// Elements whose text Qt does not show; their text is dropped with them.
bool ShowsNoText(QStringView name) {
    return Is(name, QLatin1StringView("head")) || Is(name, QLatin1StringView("title")) ||
           Is(name, QLatin1StringView("style")) || Is(name, QLatin1StringView("script"));
}

bool IsAlignment(QStringView value) {
    return Is(value, QLatin1StringView("left")) || Is(value, QLatin1StringView("right")) ||
           Is(value, QLatin1StringView("center")) || Is(value, QLatin1StringView("justify"));
}

// "#rgb", "#rrggbb" or a colour's name.
bool IsColour(QStringView value) {
    if (value.isEmpty() || value.size() > 32)
        return false;
    if (value.front() == u'#') {
        if (value.size() != 4 && value.size() != 7)
            return false;
        for (qsizetype i = 1; i < value.size(); ++i) {
            const QChar c = value[i];
            if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
                return false;
        }
        return true;
    }
    for (const QChar c : value)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    return true;
}

// "1" to "7", or a step up or down ("+2", "-1").
bool IsFontSize(QStringView value) {
    qsizetype i = 0;
    if (i < value.size() && (value[i] == u'+' || value[i] == u'-'))
        ++i;
    return value.size() == i + 1 && value[i] >= u'0' && value[i] <= u'9';
}

// The attributes that may be kept: align of p, color and size of font, href of a.
enum TPopupAttribute { akAlign, akColor, akSize, akHref, akCount };

constexpr std::array<QLatin1StringView, akCount> AttributeNames = {
    QLatin1StringView("align"), QLatin1StringView("color"), QLatin1StringView("size"),
    QLatin1StringView("href")};

struct TAttribute {
    QLatin1StringView Key;
    QStringView Value; // as it stands in the text
    bool Decoded;      // Qt reads entities in it (double quotes or none), not in single quotes
};
using TKept = std::array<std::optional<TAttribute>, akCount>;

class TRestrictor {
public:
    explicit TRestrictor(QStringView html)
        : FText(html.first(std::min<qsizetype>(html.size(), TPopupHtmlLimits::MaxInput))) {}

    QString Run() {
        while (FPos < FText.size() && FTextCount < TPopupHtmlLimits::MaxText) {
            const QChar c = FText[FPos++];
            if (c == u'<') {
                Tag();
            } else {
                FOut += c;
                ++FTextCount;
            }
        }
        CloseThrough(0);
        return FOut;
    }

private:
    QStringView FText;
    qsizetype FPos = 0;
    QString FOut;
    std::vector<int> FOpen;              // the elements open in the output
    std::array<int, peCount> FDropped{}; // opened past the limits, not yet closed
    int FTextCount = 0;
    int FElements = 0;

    bool At(QChar c) const { return FPos < FText.size() && FText[FPos] == c; }

    void EatSpace() {
        while (FPos < FText.size() && FText[FPos].isSpace() &&
               FText[FPos] != QChar::ParagraphSeparator)
            ++FPos;
    }

    // A word as Qt's rich text reads one: quoted, or up to a blank, '>', "/>", '<' or '='.
    QStringView Word(bool* decoded = nullptr) {
        bool entities = true;
        qsizetype from = FPos;
        qsizetype to; // both ways below set it
        if (At(u'"') || At(u'\'')) {
            const QChar quote = FText[FPos++];
            entities = quote == u'"';
            from = FPos;
            const qsizetype end = FText.indexOf(quote, FPos);
            to = end >= 0 ? end : FText.size();
            FPos = end >= 0 ? end + 1 : FText.size();
        } else {
            while (FPos < FText.size()) {
                const QChar c = FText[FPos];
                if (c == u'>' || c == u'<' || c == u'=' || c.isSpace() ||
                    (c == u'/' && FPos + 1 < FText.size() && FText[FPos + 1] == u'>'))
                    break;
                ++FPos;
            }
            to = FPos;
        }
        if (decoded)
            *decoded = entities;
        return FText.sliced(from, to - from);
    }

    // The attributes of a tag; of those that may be kept, the last of each name, as Qt keeps
    // the last.
    TKept Attributes() {
        TKept kept;
        while (FPos < FText.size()) {
            EatSpace();
            if (At(u'>') || At(u'/'))
                break;
            const QStringView key = Word();
            if (key.isEmpty())
                break;
            QStringView value = u"1";
            bool decoded = false;
            EatSpace();
            if (At(u'=')) {
                ++FPos;
                EatSpace();
                value = Word(&decoded);
            }
            if (value.isEmpty())
                continue;
            for (int i = 0; i < akCount; ++i)
                if (Is(key, AttributeNames[i]))
                    kept[i] = TAttribute{AttributeNames[i], value, decoded};
        }
        return kept;
    }

    // After '<'.
    void Tag() {
        EatSpace();
        if (At(u'!')) {
            // A comment or a declaration shows nothing.
            ++FPos;
            if (FPos + 1 < FText.size() && FText[FPos] == u'-' && FText[FPos + 1] == u'-') {
                const qsizetype end = FText.indexOf(u"-->", FPos + 2);
                FPos = end >= 0 ? end + 3 : FText.size();
            } else {
                SkipPast(u'>');
            }
            return;
        }
        if (At(u'/')) {
            ++FPos;
            const QStringView name = Word().trimmed();
            SkipPast(u'>');
            Close(name);
            return;
        }
        const QStringView name = Word();
        TKept attributes;
        if (FPos < FText.size() && FText[FPos].isSpace())
            attributes = Attributes();
        bool closed = false;
        while (FPos < FText.size() && FText[FPos] != u'>') {
            if (FText[FPos] == u'/')
                closed = true;
            ++FPos;
        }
        ++FPos;
        const int element = ElementOf(name);
        if (element >= 0)
            Open(element, attributes, closed);
        else if (!closed && ShowsNoText(name))
            SkipTo(name);
    }

    void SkipPast(QChar c) {
        while (FPos < FText.size())
            if (FText[FPos++] == c)
                return;
    }

    // To the element's closing tag, which is then read as any other.
    void SkipTo(QStringView name) {
        const QString closing = QStringLiteral("</") + name.toString();
        const qsizetype at = FText.indexOf(closing, FPos, Qt::CaseInsensitive);
        FPos = at >= 0 ? at : FText.size();
    }

    void Open(int element, const TKept& attributes, bool closed) {
        // A paragraph ends the one open, with what is open inside it.
        if (element == peP)
            for (std::size_t i = 0; i < FOpen.size(); ++i)
                if (FOpen[i] == peP) {
                    CloseThrough(i);
                    break;
                }
        const bool empty = element == peBr || closed;
        if (FElements >= TPopupHtmlLimits::MaxElements ||
            (!empty && int(FOpen.size()) >= TPopupHtmlLimits::MaxDepth)) {
            if (!empty)
                ++FDropped[element];
            return;
        }
        ++FElements;
        FOut += u'<';
        FOut += ElementNames[element];
        for (const std::optional<TAttribute>& a : attributes)
            if (a && Allowed(element, *a))
                AddAttribute(*a);
        FOut += u'>';
        if (element == peBr)
            return;
        if (closed)
            AddClosing(element);
        else
            FOpen.push_back(element);
    }

    static bool Allowed(int element, const TAttribute& a) {
        if (a.Value.size() > TPopupHtmlLimits::MaxAttribute)
            return false;
        if (a.Key == AttributeNames[akAlign])
            return element == peP && IsAlignment(a.Value);
        if (a.Key == AttributeNames[akColor])
            return element == peFont && IsColour(a.Value);
        if (a.Key == AttributeNames[akSize])
            return element == peFont && IsFontSize(a.Value);
        return element == peA;
    }

    // In double quotes, so that Qt reads back the value it would have read.
    void AddAttribute(const TAttribute& a) {
        FOut += u' ';
        FOut += a.Key;
        FOut += QLatin1String("=\"");
        for (const QChar c : a.Value) {
            if (c == u'"')
                FOut += QLatin1String("&quot;");
            else if (c == u'&' && !a.Decoded)
                FOut += QLatin1String("&amp;");
            else
                FOut += c;
        }
        FOut += u'"';
    }

    void AddClosing(int element) {
        FOut += QLatin1String("</");
        FOut += ElementNames[element];
        FOut += u'>';
    }

    void Close(QStringView name) {
        const int element = ElementOf(name);
        if (element < 0 || element == peBr)
            return;
        if (FDropped[element] > 0) {
            --FDropped[element];
            return;
        }
        // A closing tag without its element is ignored, as Qt ignores it.
        for (std::size_t i = FOpen.size(); i-- > 0;)
            if (FOpen[i] == element) {
                CloseThrough(i);
                return;
            }
    }

    // Closes the open elements from the innermost down to the one at index.
    void CloseThrough(std::size_t index) {
        while (FOpen.size() > index) {
            AddClosing(FOpen.back());
            FOpen.pop_back();
        }
    }
};

} // namespace

QString RestrictPopupHtml(QStringView html) {
    return TRestrictor(html).Run();
}
