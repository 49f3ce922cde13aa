#include "notices/NoticePopup.h"

#include <QUrl>

bool HasVisibleCharacter(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() > 0x20)
            return true;
    return false;
}

QStringList EventPopupLines(const TNotice& notice) {
    // 29 spaces between the caption and the close link, as the pop-up has always had them.
    QStringList lines{QStringLiteral("<P align=\"left\">Vostrel信息提示") + QString(29, u' ') +
                          QStringLiteral("<B><a href=\"close\">关闭</a></B></P>"),
                      QStringLiteral(" <P align=\"center\"><B>") + notice.Title +
                          QStringLiteral("</B></P>")};
    if (HasVisibleCharacter(notice.Content)) {
        if (HasVisibleCharacter(notice.Url))
            lines << EventLinkLine(notice);
        else
            lines << QStringLiteral("<P align=\"left\">") + notice.Content + QStringLiteral("</P>");
    }
    return lines;
}

QString EventLinkLine(const TNotice& notice) {
    if (!HasVisibleCharacter(notice.Content) || !HasVisibleCharacter(notice.Url))
        return {};
    return QStringLiteral("<P align=\"left\"><A href=\"") + notice.Url + QStringLiteral("\">") +
           notice.Content + QStringLiteral("</a></P>");
}

bool IsDesktopLink(const QString& href) {
    const QUrl url(href.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme(); // QUrl keeps schemes in lower case
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}
