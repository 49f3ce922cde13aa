#pragma once

// The update information file (docs/update.md): what an update brings, read only from bytes
// whose signature has been checked.
//
//   vostrel-update 1
//   version 1.3.0.1
//   file <size> <mode> <sha256> <path>
//   ...
//
// Lines end with a line feed; nothing else is allowed on them.

#include "platform/core/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <optional>

// A version number of one to four dotted decimal parts, each 0 to 65535; missing parts count
// as 0, leading zeros are allowed ("1.03" is 1.3.0.0).
using TVersionNumber = std::array<quint16, 4>;
std::optional<TVersionNumber> ParseVersionNumber(const QString& text);
// -1, 0 or 1 as a is lower, equal or higher than b; nothing when either is no version number.
std::optional<int> CompareVersionNumbers(const QString& a, const QString& b);

// A path relative to the program's folder, by its text alone: not empty, "/" between parts,
// no part empty, "." or "..", no backslash, colon or control character, at most 1024 bytes.
bool IsSafeRelativePath(const QString& path);

struct TUpdateFile {
    QString Path;      // relative to the program's folder
    qint64 Size = 0;   // in bytes
    int Mode = 0644;   // 0644 or 0755
    QByteArray Sha256; // 32 bytes
};

struct TUpdateInfo {
    QString Version;
    QList<TUpdateFile> Files;
};

inline constexpr qint64 MaxUpdateInfoSize = 1024 * 1024;
inline constexpr qint64 MaxUpdateFileSize = qint64(1) << 30;
inline constexpr int MaxUpdateFiles = 10000;

// Which rule of the format a file breaks.
enum TUpdateInfoFault {
    ifTooLarge,       // more bytes or more files than allowed
    ifNotInformation, // not the magic line, a version line and file lines, each ending in a LF
    ifBadVersion,     // the version line's number
    ifBadLine,        // a file line's keyword, fields, size, mode or hash
    ifBadPath,        // a file's path: unsafe, listed twice, or also another file's folder
};
// The information the file holds, or the rule it breaks, with the line.
TResult<TUpdateInfo, TUpdateInfoFault> ParseUpdateInfo(const QByteArray& text);
