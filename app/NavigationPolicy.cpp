#include "app/NavigationPolicy.h"

#include <QUrlQuery>

namespace {

// The engine's own PDF viewer runs as this extension in a frame of the PDF's page.
constexpr char PdfViewerHost[] = "mhjfbmdgcfjbbpaeojofohoefgiehjai";

} // namespace

TNavigationVerdict NavigationVerdict(const QUrl& url, bool mainFrame, bool linkClicked) {
    if (!url.isValid())
        return nvRefuse;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return url.host().isEmpty() ? nvRefuse : nvAllow;
    // The empty document of a new window or frame, and a frame's inline document.
    if (scheme == QLatin1String("about")) {
        const QString path = url.path();
        return path == QLatin1String("blank") || (!mainFrame && path == QLatin1String("srcdoc"))
                   ? nvAllow
                   : nvRefuse;
    }
    // Objects a page made itself (a download, a generated PDF); the engine lets only their own
    // origin open them.
    if (scheme == QLatin1String("blob"))
        return nvAllow;
    // Inline documents only inside a frame: a whole window of one would show whatever it
    // claims under no address of the site's.
    if (scheme == QLatin1String("data"))
        return mainFrame ? nvRefuse : nvAllow;
    if (scheme == QLatin1String("chrome-extension"))
        return !mainFrame && url.host() == QLatin1String(PdfViewerHost) ? nvAllow : nvRefuse;
    if (scheme == QLatin1String("mailto"))
        return linkClicked && !MailAddressOf(url).isEmpty() ? nvAskMail : nvRefuse;
    return nvRefuse;
}

QString MailAddressOf(const QUrl& url) {
    return url.path(QUrl::FullyDecoded).trimmed();
}

QUrl MailUrlToOpen(const QUrl& url) {
    QUrl plain = url;
    QUrlQuery kept;
    const QUrlQuery query(url);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyEncoded)) {
        const QString field = key.toLower();
        if (field == QLatin1String("to") || field == QLatin1String("cc") ||
            field == QLatin1String("bcc") || field == QLatin1String("subject") ||
            field == QLatin1String("body"))
            kept.addQueryItem(key, value);
    }
    if (kept.isEmpty())
        plain.setQuery(QString());
    else
        plain.setQuery(kept.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return plain;
}
