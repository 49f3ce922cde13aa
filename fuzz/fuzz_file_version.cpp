// Damaged or hostile files: the version reader answers "", "-1" or four numbers, and never reads
// outside the file.
#include "platform/desktop/ShellUtils.h"

#include <QBuffer>
#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(data), qsizetype(size));
    buffer.open(QIODevice::ReadOnly);
    const QString text = ReadFileVersionText(buffer);
    static const QRegularExpression version(
        QStringLiteral("^\\d{1,5}\\.\\d{1,5}\\.\\d{1,5}\\.\\d{1,5}$"));
    if (!text.isEmpty() && text != QStringLiteral("-1") && !version.match(text).hasMatch())
        std::abort();
    return 0;
}
