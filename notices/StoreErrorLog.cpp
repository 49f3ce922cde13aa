/*
 * Turns each failed write into one text entry and appends it to a log that is kept to its owner
 * and limited in size. Append first tightens the rights of an existing log, then moves an
 * overgrown one aside, and last opens the file and writes what FormatEntry returns. No file stays
 * open between calls.
 */
#include "notices/StoreErrorLog.h"

#include <QFile>
#include <QFileInfo>

std::string TStoreErrorLog::FormatEntry(const QDateTime& at, std::string_view engineMessage,
                                        std::string_view statement) {
    std::string part = "TSQLRestServerDB.EngineExecute: ";
    part += engineMessage;
    part += "\r\n";
    part += statement;
    for (char& c : part) {
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there
        // and become spaces too. The CR LF joined in above turns into two spaces.
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    std::string entry = "\r\n";
    entry += at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    entry += ' ';
    entry += part;
    return entry;
}

namespace {

constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions NotOwner = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                              QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                              QFileDevice::WriteOther | QFileDevice::ExeOther;

} // namespace

bool TStoreErrorLog::Append(std::string_view engineMessage, std::string_view statement,
                            const QDateTime& at) {
    const QString name = QString::fromUtf8(FFileName.data(), qsizetype(FFileName.size()));
    const QFileInfo info(name);
    if (info.exists()) {
        // The log holds user names: its owner's only, like the store; also a log (and so its
        // backup) made by an older version.
        const QFileDevice::Permissions permissions = QFile::permissions(name);
        if (info.isFile() && (permissions & NotOwner))
            QFile::setPermissions(name, permissions & ~NotOwner);
    }
    if (info.exists() && info.size() > MaxSize) {
        const QString backup = name + QStringLiteral(".bak");
        // QFile::rename does not overwrite, so the previous backup has to go first. If the rename
        // fails, the entry is still added to the old log.
        QFile::remove(backup);
        QFile::rename(name, backup);
    }
    QFile file(name);
    // The permissions given here take effect only when open creates the file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, OwnerOnly))
        return false;
    const std::string entry = FormatEntry(at, engineMessage, statement);
    return file.write(entry.data(), qint64(entry.size())) == qint64(entry.size());
}
