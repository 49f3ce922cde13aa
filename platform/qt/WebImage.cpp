#include "platform/qt/WebImage.h"

#include "platform/core/XdgFolders.h"
#include "platform/http/HttpExchange.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>

namespace {
// A banner is a few kilobytes; anything far larger is not one.
constexpr qint64 MaxPictureBytes = 8 * 1024 * 1024;

bool IsBannerFormat(const QByteArray& format) {
    for (const char* raster : {"png", "jpeg", "jpg", "gif", "bmp", "ico"})
        if (format == raster)
            return true;
    return false;
}

bool FitsTheSide(const QSize& size) {
    return size.width() <= TWebImage::MaxPictureSide && size.height() <= TWebImage::MaxPictureSide;
}
// The program's own folder in the XDG cache home, named as Qt names it: the organisation and
// the program, where set.
QString ProgramCacheFolder() {
    const std::string home = XdgCacheHome();
    QString folder =
        QDir::cleanPath(home.empty() ? QDir::rootPath() : QFile::decodeName(home.c_str()));
    for (const QString& name :
         {QCoreApplication::organizationName(), QCoreApplication::applicationName()})
        if (!name.isEmpty())
            folder += u'/' + name;
    return folder;
}

} // namespace

QImage TWebImage::DecodePicture(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!IsBannerFormat(reader.format()))
        return {};
    // The header's size, where the format tells it, before anything is allocated.
    if (const QSize announced = reader.size(); announced.isValid() && !FitsTheSide(announced))
        return {};
    QImage image = reader.read();
    return FitsTheSide(image.size()) ? image : QImage();
}

TWebImage::TWebImage(QWidget* parent)
    : QWidget(parent), FCacheFolder(ProgramCacheFolder() + QStringLiteral("/webimage")) {}

TWebImage::~TWebImage() {
    // No FetchEnded() from a widget that is going away: its receivers may be going too.
    Drop();
}

void TWebImage::Drop() {
    if (!FFetch)
        return;
    FFetch->disconnect(this);
    FFetch->Abort();
    FFetch->deleteLater();
    FFetch = nullptr;
}

void TWebImage::SetStretch(bool stretch) {
    FStretch = stretch;
    update();
}

bool TWebImage::LoadFromFile(const QString& path) {
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull())
        return false;
    FPicture = std::move(image);
    update();
    return true;
}

QSize TWebImage::sizeHint() const {
    return FPicture.isNull() ? QSize(404, 60) : FPicture.size();
}

void TWebImage::Start() {
    Drop();
    FAnswerGood = false;
    FAnnounced = -1;
    auto* fetch = new THttpExchange(this);
    FFetch = fetch;
    fetch->SetReadTimeout(FReadTimeout);
    fetch->SetTotalTimeout(FTotalTimeout);
    fetch->SetMaxBodySize(MaxPictureBytes);
    connect(fetch, &THttpExchange::MetaDataChanged, this, [this, fetch] {
        FAnswerGood = fetch->Status() >= 200 && fetch->Status() <= 299;
        FAnnounced = fetch->ContentLength();
    });
    connect(fetch, &THttpExchange::DownloadProgress, this, [this](qint64 received, qint64 total) {
        if (received > MaxPictureBytes || total > MaxPictureBytes) {
            FAnswerGood = false;
            return; // the fetch fails on its size limit
        }
        // Sizes of an error page are no sizes of the picture.
        if (FAnswerGood)
            emit DownloadProgress(received, FAnnounced);
    });
    connect(fetch, &THttpExchange::Finished, this, [this, fetch] { Finished(fetch); });
    THttpExchange::THeaders headers;
    // Always ask the server, and nothing between us and it may answer from a cache; our own
    // cache is only for when the network fails.
    headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-cache")));
    headers.append(qMakePair(QByteArray("Pragma"), QByteArray("no-cache")));
    if (!FUserAgent.isEmpty())
        headers.append(qMakePair(QByteArray("User-Agent"), FUserAgent));
    fetch->Start("GET", FUrl, {}, headers);
}

void TWebImage::Finished(THttpExchange* fetch) {
    fetch->deleteLater();
    if (fetch != FFetch)
        return;
    FFetch = nullptr;
    FLastSource = wsNone;

    const bool answered = fetch->Error() == THttpExchange::heNone && FAnswerGood;
    const QByteArray body = answered ? fetch->Body() : QByteArray();
    QImage image = body.isEmpty() ? QImage() : DecodePicture(body);
    if (!image.isNull()) {
        FPicture = std::move(image);
        FLastSource = wsNetwork;
        update();
        if (QDir().mkpath(FCacheFolder)) {
            QSaveFile file(CachePath());
            if (file.open(QIODevice::WriteOnly) && file.write(body) == body.size())
                file.commit();
        }
    } else if (!answered || body.isEmpty()) {
        // The network failed us (no connection, time-out, an error status): the cached copy.
        UseCache();
    }
    emit FetchEnded();
}

QString TWebImage::CachePath() const {
    const QByteArray key =
        QCryptographicHash::hash(FUrl.toEncoded(), QCryptographicHash::Sha1).toHex();
    return FCacheFolder + u'/' + QString::fromLatin1(key) + QStringLiteral(".img");
}

bool TWebImage::UseCache() {
    QFile file(CachePath());
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxPictureBytes)
        return false;
    const QByteArray bytes = file.readAll();
    QImage image = DecodePicture(bytes);
    if (image.isNull())
        return false;
    emit DownloadProgress(bytes.size(), bytes.size());
    FPicture = std::move(image);
    FLastSource = wsCache;
    update();
    return true;
}

void TWebImage::paintEvent(QPaintEvent*) {
    if (FPicture.isNull())
        return;
    QPainter painter(this);
    if (FStretch) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), FPicture);
    } else {
        QRect target(QPoint(), FPicture.size());
        target.moveCenter(rect().center());
        painter.drawImage(target, FPicture);
    }
}

void TWebImage::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
    QWidget::mouseReleaseEvent(event);
}
