// Any bytes as the login banner's picture from the network: the decode ends in bounded time,
// and what it gives is a raster picture of a banner's format with no side above the bound;
// anything else is a null image. (Not asserted: that two decodes agree. Qt's BMP reader leaves
// the rows of a cut-off file unset.)
#include "FuzzCheck.h"
#include "platform/qt/WebImage.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageReader>

#include <cstddef>
#include <cstdint>

namespace {

// Generous for a sanitised build; a picture that takes longer is a finding.
constexpr qint64 MaxDecodeMs = 5000;
// Qt's own allocation limit for one picture (128 MiB), which no decode may pass.
constexpr qsizetype MaxPictureBytes = qsizetype(128) * 1024 * 1024;

bool IsBannerFormat(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    for (const char* raster : {"png", "jpeg", "jpg", "gif", "bmp", "ico"})
        if (format == raster)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Decoders may need the GUI side (fonts, colour spaces), as in the program.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QElapsedTimer clock;
    clock.start();
    const QImage image = TWebImage::DecodePicture(bytes);
    Check(clock.elapsed() < MaxDecodeMs);
    if (image.isNull())
        return 0;
    Check(image.width() >= 1 && image.width() <= TWebImage::MaxPictureSide);
    Check(image.height() >= 1 && image.height() <= TWebImage::MaxPictureSide);
    Check(image.sizeInBytes() <= MaxPictureBytes);
    Check(IsBannerFormat(bytes));
    return 0;
}
