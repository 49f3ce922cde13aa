// Damaged or hostile files: the version reader answers "", "-1" or four numbers, never reads
// outside the file, and gives four numbers only when the file holds the version note they are
// the words of (owner "Vostrel", type 1, the two words after the name in the file's byte order).
#include "FuzzCheck.h"
#include "platform/desktop/ShellUtils.h"

#include <QBuffer>
#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

namespace {

std::uint32_t Word(const QByteArray& b, qsizetype at, bool bigEndian) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(static_cast<unsigned char>(b[at + i]))
             << (bigEndian ? 24 - 8 * i : 8 * i);
    return v;
}

// Whether the bytes hold a version note with these words; its descriptor follows the name
// directly or after four bytes of padding (eight-byte alignment).
bool HoldsNote(const QByteArray& bytes, std::uint32_t ms, std::uint32_t ls) {
    if (bytes.size() < 6 || (bytes[5] != 1 && bytes[5] != 2))
        return false;
    const bool bigEndian = bytes[5] == 2;
    static const QByteArray owner("Vostrel\0", 8);
    for (qsizetype at = bytes.indexOf(owner, 12); at >= 0; at = bytes.indexOf(owner, at + 1)) {
        if (Word(bytes, at - 12, bigEndian) != 8 || Word(bytes, at - 8, bigEndian) < 8 ||
            Word(bytes, at - 4, bigEndian) != 1)
            continue;
        for (qsizetype desc : {at + 8, at + 12})
            if (desc + 8 <= bytes.size() && Word(bytes, desc, bigEndian) == ms &&
                Word(bytes, desc + 4, bigEndian) == ls)
                return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QString text = ReadFileVersionText(buffer);
    if (text.isEmpty() || text == QStringLiteral("-1"))
        return 0;
    static const QRegularExpression version(
        QStringLiteral("^(\\d{1,5})\\.(\\d{1,5})\\.(\\d{1,5})\\.(\\d{1,5})$"));
    const QRegularExpressionMatch m = version.match(text);
    Check(m.hasMatch());
    std::uint32_t part[4];
    for (int i = 0; i < 4; ++i) {
        const uint n = m.captured(i + 1).toUInt();
        Check(n <= 0xffff);
        part[i] = n;
    }
    Check(HoldsNote(bytes, part[0] << 16 | part[1], part[2] << 16 | part[3]));
    return 0;
}
