#pragma once

#include <QString>
#include <QStringView>

// The pop-up's restricted HTML: what a notice from the network may rely on, and nothing else,
// so that no text can make the GUI thread lay out for long. Qt's rich text lays out nested
// tables in time that doubles with each level, and deep nesting or a long word costs it seconds.
struct TPopupHtmlLimits {
    // Characters read of the HTML; the rest is dropped unread.
    static constexpr int MaxInput = 1 << 18;
    // Elements open at once.
    static constexpr int MaxDepth = 16;
    // Characters of text, entities and blanks counted as they stand.
    static constexpr int MaxText = 4000;
    // Elements opened (line breaks included).
    static constexpr int MaxElements = 256;
    // Characters of one attribute's value; a longer value is dropped.
    static constexpr int MaxAttribute = 2048;
};

// The restricted form of a piece of HTML, read the way Qt's rich text reads it (every '<' opens
// a tag, comments and declarations are dropped): paragraphs with their alignment (p align),
// bold (b, strong), italic (i, em), underline (u), font colour and size (font color, size),
// line breaks (br) and anchors with their href (a href) are kept; every other tag is dropped,
// its text kept, except the text of elements that show none (head, title, style, script).
// Within the limits above: deeper elements are dropped, text past MaxText and HTML past MaxInput
// are cut off. Every
// element is closed at the end, so nothing open in one piece reaches into the next.
QString RestrictPopupHtml(QStringView html);
