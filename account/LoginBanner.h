#pragma once

// The login dialog's banner: the local picture "ad.jpg" first, then the service's picture once
// its download has reported a total size above 1000 bytes; otherwise the local picture is put
// back when the download ends, so a missing, empty or tiny answer leaves it in place.

#include "VostrelConfig.h"

#include <QMetaObject>
#include <QString>
#include <QUrl>

#include <functional>

class TWebImage;

inline constexpr char BannerPath[] = "/OA/GetImage.ashx";
inline constexpr qint64 BannerMinSize = 1000; // bytes; a report must exceed it

// The banner's address on the image host. Inline, so the host is that of the VostrelConfig.h the
// caller is built with (a test build of the program has its own).
inline QUrl BannerUrl() {
    return QUrl(QStringLiteral("http://") + QString::fromUtf8(VOSTREL_IMAGE_HOST) +
                QLatin1String(BannerPath));
}

class TLoginBanner {
public:
    // Drives `image` (its owner keeps it); localPicture is GetAppDir() + "ad.jpg" in the program.
    TLoginBanner(TWebImage& image, QString localPicture);
    ~TLoginBanner();
    TLoginBanner(const TLoginBanner&) = delete;
    TLoginBanner& operator=(const TLoginBanner&) = delete;

    // Told of every load of the local picture that fails (the creation step's and the one at the
    // end of a download), with the picture's path; the dialog shows its error box from here.
    std::function<void(const QString& path)> OnLocalPictureFailed;

    // The creation step's load of the local picture; false when it cannot be read.
    bool LoadLocalPicture();
    // Starts the background download with the service's user agent.
    void Start(const QUrl& url);

    // The size rule (WebImage1DownloadProgress): a total above 1000 bytes marks the banner loaded.
    void DownloadProgress(qint64 total);
    // The end of the download (WebImage1Done): unless loaded, the local picture again.
    void Done();

    bool BannerLoaded() const { return FBannerLoaded; }

private:
    TWebImage& FImage;
    QString FLocalPicture;
    bool FBannerLoaded = false;
    QMetaObject::Connection FProgress, FDone;
};
