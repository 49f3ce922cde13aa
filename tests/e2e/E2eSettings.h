#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

// Reads and writes the program's config.ini as the program does (INI text, one AES block), for
// scenarios that prepare settings or check what the program wrote.
namespace e2e {

// Values by setting path; a missing path is absent from the map. Paths are read as strings
// unless listed in booleans.
QMap<QString, QVariant> ReadSettings(const QString& file, const QStringList& stringPaths,
                                     const QStringList& booleanPaths);
// Writes a new file with these values (QString or bool).
bool WriteSettings(const QString& file, const QMap<QString, QVariant>& values);

} // namespace e2e
