#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>

// Fixtures are hex dumps next to the tests: pairs of hex digits, white space between them.
inline std::string LoadHexFixture(const char* name) {
    QFile file(QStringLiteral(VOSTREL_TEST_DATA_DIR "/data/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return QByteArray::fromHex(file.readAll().simplified().replace(' ', "")).toStdString();
}

inline std::string Hex(const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toHex(' ').toStdString();
}
