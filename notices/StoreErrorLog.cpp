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
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    std::string entry = "\r\n";
    entry += at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    entry += ' ';
    entry += part;
    return entry;
}

bool TStoreErrorLog::Append(std::string_view engineMessage, std::string_view statement,
                            const QDateTime& at) {
    const QString name = QString::fromUtf8(FFileName.data(), qsizetype(FFileName.size()));
    const QFileInfo info(name);
    if (info.exists() && info.size() > MaxSize) {
        const QString backup = name + QStringLiteral(".bak");
        QFile::remove(backup);
        QFile::rename(name, backup);
    }
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const std::string entry = FormatEntry(at, engineMessage, statement);
    return file.write(entry.data(), qint64(entry.size())) == qint64(entry.size());
}
