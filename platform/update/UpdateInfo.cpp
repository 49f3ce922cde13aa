/*
 * Turns the text of an update information file into a version and a list of files, or into the
 * first rule it breaks. ParseUpdateInfo checks the size and the closing line feed, then the magic
 * line, the version line and the file lines in that order, and it stops at the first fault, so a
 * caller gets a complete result or none. The version and path rules sit in functions of their own
 * that work on text alone and touch no file system.
 */
#include "platform/update/UpdateInfo.h"

#include <QSet>

namespace {

// Compared with the whole first line, so a trailing blank, a carriage return or another number
// after the name is refused.
constexpr char Magic[] = "vostrel-update 1";

// The empty check matters because all_of is true for an empty range, which would let an empty
// field through as a number.
bool AllDigits(const QByteArray& text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

TFailure<TUpdateInfoFault> Fail(TUpdateInfoFault fault, const QString& reason) {
    return Failure(fault, reason.toStdString());
}

} // namespace

// Empty text splits into one empty part and is refused, as are "1." and "1..2". Parts that are not
// given keep the 0 from the initialisation: "1.03" becomes {1, 3, 0, 0}.
std::optional<TVersionNumber> ParseVersionNumber(const QString& text) {
    const QStringList parts = text.split(u'.');
    if (parts.size() > 4)
        return std::nullopt;
    TVersionNumber number{};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray part = parts[i].toLatin1();
        // Digits only: no sign, no blanks; a handful of leading zeros at most.
        if (!AllDigits(part) || part.size() > 10 || parts[i].size() != part.size())
            return std::nullopt;
        // At most ten digits reach this point, so the conversion cannot overflow and the range
        // check below sees the true value.
        const qulonglong value = part.toULongLong();
        if (value > 65535)
            return std::nullopt;
        number[size_t(i)] = quint16(value);
    }
    return number;
}

std::optional<int> CompareVersionNumbers(const QString& a, const QString& b) {
    const auto x = ParseVersionNumber(a);
    const auto y = ParseVersionNumber(b);
    if (!x || !y)
        return std::nullopt;
    return *x < *y ? -1 : (*x == *y ? 0 : 1);
}

bool IsSafeRelativePath(const QString& path) {
    // The limit counts UTF-8 bytes, not characters.
    if (path.isEmpty() || path.toUtf8().size() > 1024)
        return false;
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'\\' || c == u':')
            return false;
    }
    // A leading, trailing or doubled slash yields an empty part, so this loop also refuses
    // absolute paths such as "/etc" and folder-like ones such as "a/".
    for (const QString& part : path.split(u'/')) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

TResult<TUpdateInfo, TUpdateInfoFault> ParseUpdateInfo(const QByteArray& text) {
    if (text.size() > MaxUpdateInfoSize)
        return Fail(ifTooLarge, QStringLiteral("too large"));
    if (!text.endsWith('\n'))
        return Fail(ifNotInformation, QStringLiteral("no line feed at the end"));
    // The last line feed is cut off first; otherwise split would add an empty line that then fails
    // as a file line. At least three lines are needed, so an update without files is refused.
    QList<QByteArray> lines = text.left(text.size() - 1).split('\n');
    if (lines.size() < 3)
        return Fail(ifNotInformation, QStringLiteral("too short"));
    if (lines[0] != Magic)
        return Fail(ifNotInformation, QStringLiteral("not an update information file"));
    if (!lines[1].startsWith("version "))
        return Fail(ifNotInformation, QStringLiteral("no version line"));
    TUpdateInfo info;
    info.Version = QString::fromLatin1(lines[1].mid(8));
    if (!ParseVersionNumber(info.Version))
        return Fail(ifBadVersion, QStringLiteral("bad version number"));
    // The magic and version lines do not count: 10002 lines are the most that pass.
    if (lines.size() - 2 > MaxUpdateFiles)
        return Fail(ifTooLarge, QStringLiteral("too many files"));
    QSet<QString> seen;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const QString where = QStringLiteral("line %1: ").arg(i + 1);
        // file <size> <mode> <sha256> <path>; the path is the rest of the line.
        QList<QByteArray> fields;
        qsizetype at = 0;
        // Four spaces end four fields and whatever follows is the path, which may therefore
        // contain spaces. In "file 12 644 <hash> a b.txt" the path is "a b.txt". Two spaces in a
        // row make an empty field, which the checks below refuse.
        for (int f = 0; f < 4; ++f) {
            const qsizetype space = line.indexOf(' ', at);
            if (space < 0)
                return Fail(ifBadLine, where + QStringLiteral("too few fields"));
            fields << line.mid(at, space - at);
            at = space + 1;
        }
        const QByteArray pathBytes = line.mid(at);
        if (fields[0] != "file")
            return Fail(ifBadLine, where + QStringLiteral("not a file line"));
        TUpdateFile file;
        // Twelve digits always fit a qint64. Without that limit an overflowing number would
        // convert to 0 and pass as an empty file.
        if (!AllDigits(fields[1]) || fields[1].size() > 12 ||
            fields[1].toLongLong() > MaxUpdateFileSize)
            return Fail(ifBadLine, where + QStringLiteral("bad size"));
        file.Size = fields[1].toLongLong();
        if (fields[2] == "644")
            file.Mode = 0644;
        else if (fields[2] == "755")
            file.Mode = 0755;
        else
            return Fail(ifBadLine, where + QStringLiteral("bad mode"));
        const QByteArray& hex = fields[3];
        // Checked before fromHex, which skips characters that are not hex digits instead of
        // failing. Capital letters are refused too.
        if (hex.size() != 64 || !std::all_of(hex.begin(), hex.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
            }))
            return Fail(ifBadLine, where + QStringLiteral("bad hash"));
        file.Sha256 = QByteArray::fromHex(hex);
        file.Path = QString::fromUtf8(pathBytes);
        // fromUtf8 puts a replacement character where bytes are not valid UTF-8, so converting
        // back and comparing refuses such a path instead of accepting an altered name.
        if (file.Path.toUtf8() != pathBytes || !IsSafeRelativePath(file.Path))
            return Fail(ifBadPath, where + QStringLiteral("bad path"));
        if (seen.contains(file.Path))
            return Fail(ifBadPath, where + QStringLiteral("path listed twice"));
        seen.insert(file.Path);
        info.Files << file;
    }
    // A file cannot also be the folder of another one.
    for (const TUpdateFile& file : info.Files) {
        // Runs after the loop above because "a" may be listed after "a/b". For "a/b/c" the
        // prefixes "a" and "a/b" are looked up in the set.
        for (qsizetype slash = file.Path.indexOf(u'/'); slash >= 0;
             slash = file.Path.indexOf(u'/', slash + 1)) {
            if (seen.contains(file.Path.left(slash)))
                return Fail(ifBadPath, QStringLiteral("a file is also a folder: ") + file.Path);
        }
    }
    return info;
}
