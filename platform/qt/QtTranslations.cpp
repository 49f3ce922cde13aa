/*
 * Loads each catalog into a translator of its own and installs it on the application, going on to
 * the next when one fails.
 */
#include "platform/qt/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QStringList InstallQtTranslations(QCoreApplication& app, const QString& folder) {
    const QString place =
        folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    QStringList installed;
    // qtbase: the widgets and dialogs; qtwebengine: the browser's menus.
    for (const QString& catalog : {QStringLiteral("qtbase"), QStringLiteral("qtwebengine")}) {
        // The application owns the translator, which must outlive this function because Qt keeps
        // only a pointer to it.
        auto* translator = new QTranslator(&app);
        if (translator->load(catalog + QStringLiteral("_zh_CN"), place) &&
            QCoreApplication::installTranslator(translator)) {
            installed << catalog;
        } else {
            // Otherwise a failed translator would stay with the application until it ends.
            delete translator;
        }
    }
    if (!installed.contains(QStringLiteral("qtbase")))
        qWarning("Qt's Chinese translations are missing from %s; Qt's own texts stay English",
                 qPrintable(place));
    return installed;
}
