/*
 * Builds the rich-text lines of the notice pop-up and decides which clicked links may leave the
 * program.
 */
#include "notices/NoticePopup.h"

#include <QUrl>

bool HasVisibleCharacter(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() > 0x20)
            return true;
    return false;
}

QStringList EventPopupLines(const QString& title, const QString& content, const QString& url) {
    // 29 spaces between the caption and the close link, as the pop-up has always had them.
    QStringList lines{QStringLiteral("<P align=\"left\">Vostrel信息提示") + QString(29, u' ') +
                          QStringLiteral("<B><a href=\"close\">关闭</a></B></P>"),
                      QStringLiteral(" <P align=\"center\"><B>") + title +
                          QStringLiteral("</B></P>")};
    // Blank content drops the third line, and the URL with it.
    if (HasVisibleCharacter(content)) {
        if (HasVisibleCharacter(url))
            lines << QStringLiteral("<P align=\"left\"><A href=\"") + url + QStringLiteral("\">") +
                         content + QStringLiteral("</a></P>");
        else
            lines << QStringLiteral("<P align=\"left\">") + content + QStringLiteral("</P>");
    }
    return lines;
}

bool IsDesktopLink(const QString& href) {
    const QUrl url(href.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme(); // QUrl keeps schemes in lower case
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}
