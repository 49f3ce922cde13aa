#include "platform/qt/WebImage.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
// A banner is a few kilobytes; anything far larger is not one.
constexpr qint64 MaxPictureBytes = 8 * 1024 * 1024;

QImage Decode(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.read();
}
} // namespace

TWebImage::TWebImage(QWidget* parent)
    : QWidget(parent), FManager(new QNetworkAccessManager(this)),
      FCacheFolder(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                   QStringLiteral("/webimage")) {}

TWebImage::~TWebImage() {
    // No Done() from a widget that is going away: its receivers may be going too.
    if (FReply) {
        FReply->disconnect(this);
        FReply->abort();
    }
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
    if (FReply) {
        FReply->disconnect(this);
        FReply->abort();
        FReply->deleteLater();
    }
    FAnswerGood = false;
    FAnnounced = -1;
    QNetworkRequest request(FUrl);
    if (!FUserAgent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, FUserAgent);
    // Always ask the server; our own cache is only for when the network fails.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(FReadTimeout);
    QNetworkReply* reply = FManager->get(request);
    FReply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        FAnswerGood = status >= 200 && status <= 299;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        FAnnounced = length.isValid() ? length.toLongLong() : -1;
    });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply](qint64 received, qint64 total) {
                if (received > MaxPictureBytes || total > MaxPictureBytes) {
                    FAnswerGood = false;
                    reply->abort();
                    return;
                }
                // Sizes of an error page are no sizes of the picture. The total is what the
                // server announced: Qt would report the received count as the total at the end.
                if (FAnswerGood)
                    emit DownloadProgress(received, FAnnounced);
            });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { Finished(reply); });
}

void TWebImage::Finished(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != FReply)
        return;
    FReply = nullptr;
    FLastSource = wsNone;

    const QByteArray body =
        reply->error() == QNetworkReply::NoError && FAnswerGood ? reply->readAll() : QByteArray();
    QImage image = body.isEmpty() ? QImage() : Decode(body);
    if (!image.isNull()) {
        FPicture = std::move(image);
        FLastSource = wsNetwork;
        update();
        if (QDir().mkpath(FCacheFolder)) {
            QSaveFile file(CachePath());
            if (file.open(QIODevice::WriteOnly) && file.write(body) == body.size())
                file.commit();
        }
    } else if (reply->error() != QNetworkReply::NoError || !FAnswerGood || body.isEmpty()) {
        // The network failed us (no connection, time-out, an error status): the cached copy.
        UseCache();
    }
    emit Done();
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
    QImage image = Decode(bytes);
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
