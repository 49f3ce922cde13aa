#include "app/UploadChooser.h"

#include "platform/core/XdgFolders.h"
#include "platform/desktop/DownloadPlaces.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>

namespace {

// The folder the learner last chose a file from, in this run.
QString& LastFolder() {
    static QString folder;
    return folder;
}

QStringList PatternsOf(const QString& type) {
    if (type.startsWith(u'.'))
        return {QStringLiteral("*") + type.toLower()};
    const QMimeDatabase mimes;
    if (type.endsWith(QStringLiteral("/*"))) {
        const QString group = type.left(type.size() - 1);
        QStringList patterns;
        for (const QMimeType& mime : mimes.allMimeTypes())
            if (mime.name().startsWith(group))
                patterns += mime.globPatterns();
        return patterns;
    }
    return mimes.mimeTypeForName(type).globPatterns();
}

} // namespace

QString UploadStartFolder(const QStringList& oldFiles, const QString& lastFolder) {
    if (!oldFiles.isEmpty()) {
        const QFileInfo old(oldFiles.first());
        if (old.isAbsolute() && old.absoluteDir().exists())
            return old.absolutePath();
    }
    if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir())
        return lastFolder;
    const QString downloads = DownloadFolder();
    if (QFileInfo(downloads).isDir())
        return downloads;
    return QFile::decodeName(UserHome().c_str());
}

QStringList UploadNameFilters(const QStringList& acceptedTypes) {
    QStringList patterns;
    for (const QString& type : acceptedTypes)
        for (const QString& pattern : PatternsOf(type.trimmed()))
            if (!patterns.contains(pattern))
                patterns += pattern;
    const QString all = QStringLiteral("所有文件 (*)");
    if (patterns.isEmpty())
        return {all};
    return {QStringLiteral("可接受的文件 (%1)").arg(patterns.join(u' ')), all};
}

QStringList ChooseUploadFiles(QWidget* parent, QWebEnginePage::FileSelectionMode mode,
                              const QStringList& oldFiles, const QStringList& acceptedTypes) {
    const QString start = UploadStartFolder(oldFiles, LastFolder());
    const QString filter = UploadNameFilters(acceptedTypes).join(QStringLiteral(";;"));
    QStringList chosen;
    switch (mode) {
    case QWebEnginePage::FileSelectOpen:
        chosen = QStringList{QFileDialog::getOpenFileName(parent, QString(), start, filter)};
        break;
    case QWebEnginePage::FileSelectOpenMultiple:
        chosen = QFileDialog::getOpenFileNames(parent, QString(), start, filter);
        break;
    case QWebEnginePage::FileSelectUploadFolder:
        chosen = QStringList{QFileDialog::getExistingDirectory(parent, QString(), start)};
        break;
    case QWebEnginePage::FileSelectSave: {
        // The page's suggested name comes as the old file.
        const QString name =
            oldFiles.isEmpty() ? QString() : QFileInfo(oldFiles.first()).fileName();
        chosen = QStringList{QFileDialog::getSaveFileName(
            parent, QString(), name.isEmpty() ? start : start + u'/' + name, filter)};
        break;
    } break;
    }
    chosen.removeAll(QString());
    if (!chosen.isEmpty()) {
        const QFileInfo first(chosen.first());
        LastFolder() = mode == QWebEnginePage::FileSelectUploadFolder ? first.absoluteFilePath()
                                                                      : first.absolutePath();
    }
    return chosen;
}
