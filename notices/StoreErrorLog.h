#pragma once

#include <QDateTime>

#include <string>
#include <string_view>

// The seen-notice store's error log: a text file that collects failed writes, one entry each.
class TStoreErrorLog {
public:
    // A log larger than this before an entry is written is moved aside to its name plus ".bak".
    static constexpr qint64 MaxSize = 1048576;

    explicit TStoreErrorLog(std::string fileNameUtf8) : FFileName(std::move(fileNameUtf8)) {}

    const std::string& FileName() const { return FFileName; }

    // CR LF, the local time, one space, then the message part on one line: control characters
    // there become spaces, so engine messages and stored texts cannot forge entries.
    static std::string FormatEntry(const QDateTime& at, std::string_view engineMessage,
                                   std::string_view statement);

    // Appends one entry; false when the file could not be written (nothing else reports it).
    bool Append(std::string_view engineMessage, std::string_view statement,
                const QDateTime& at = QDateTime::currentDateTime());

private:
    std::string FFileName;
};
