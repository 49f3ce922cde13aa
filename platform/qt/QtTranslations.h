#pragma once

#include <QStringList>

class QCoreApplication;

// Qt's own texts (message box buttons, the edit menus, the browser's menus) in Simplified
// Chinese, the language of all of the program's own text, whatever the desktop's language:
// installs Qt's catalogs from its translations folder (QLibraryInfo::TranslationsPath), or
// from `folder` when given. Returns the catalogs it installed; a missing one leaves its texts
// in English.
QStringList InstallQtTranslations(QCoreApplication& app, const QString& folder = {});
