/*
 * Feeds the image's two signals into one flag: progress reports can set it, and the end of the
 * download reads it to decide whether the local picture is loaded again.
 */
#include "account/LoginBanner.h"

#include "account/LoginExchange.h"
#include "platform/qt/WebImage.h"

TLoginBanner::TLoginBanner(TWebImage& image, QString localPicture)
    : FImage(image), FLocalPicture(std::move(localPicture)) {
    FProgress = QObject::connect(&FImage, &TWebImage::DownloadProgress, &FImage,
                                 [this](qint64, qint64 total) { DownloadProgress(total); });
    FDone = QObject::connect(&FImage, &TWebImage::FetchEnded, &FImage, [this] { Done(); });
}

TLoginBanner::~TLoginBanner() {
    // The image belongs to someone else and may outlive the banner; its handlers capture this, so
    // a later signal would reach a destroyed object.
    QObject::disconnect(FProgress);
    QObject::disconnect(FDone);
}

bool TLoginBanner::LoadLocalPicture() {
    if (FImage.LoadFromFile(FLocalPicture))
        return true;
    if (OnLocalPictureFailed)
        OnLocalPictureFailed(FLocalPicture);
    return false;
}

void TLoginBanner::Start(const QUrl& url) {
    FBannerLoaded = false;
    FImage.SetUrl(url);
    FImage.SetUserAgent(ServiceUserAgent);
    FImage.Start();
}

void TLoginBanner::DownloadProgress(qint64 total) {
    if (total > BannerMinSize)
        FBannerLoaded = true;
}

void TLoginBanner::Done() {
    if (!FBannerLoaded)
        LoadLocalPicture();
}
