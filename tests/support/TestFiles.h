#pragma once

// Whole-file reads and writes, and folder listings, for the tests' fixtures.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

// The file's bytes; empty when it cannot be read.
inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the whole file, making its folder first.
inline bool WriteFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Every file and link below dir, relative and sorted; folders are left out.
inline QStringList FilesUnder(const QString& dir) {
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Flips one bit of the signature in a minisign .minisig file (its second line), so the file
// still parses yet no longer verifies.
inline bool CorruptMinisignSignature(const QString& path) {
    QList<QByteArray> lines = ReadAll(path).split('\n');
    if (lines.size() < 2)
        return false;
    QByteArray raw = QByteArray::fromBase64(lines[1]);
    if (raw.size() <= 30)
        return false;
    raw[30] = char(raw[30] ^ 0x01);
    lines[1] = raw.toBase64();
    return WriteFile(path, lines.join('\n'));
}
