/*
 * Runs the file dialog for a page's file request and returns the chosen paths, or an empty list
 * when nothing was accepted. ChooseUploadFiles gets the start folder and the filters from the two
 * helpers, sets the dialog up for the requested mode, then waits in a local event loop until it is
 * answered, destroyed or the program ends. An accepted choice updates the remembered folder, which
 * the next call passes to UploadStartFolder.
 */
#include "app/UploadChooser.h"

#include "platform/desktop/DownloadPlaces.h"
#include "platform/desktop/ShellUtils.h"
#include "platform/http/ModalWait.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>

namespace {

// The folder the learner last chose a file from, in this run.
QString& LastFolder() {
    static QString folder;
    return folder;
}

// An extension becomes a lower-case glob (".PDF" gives "*.pdf"), a wildcard type collects the
// globs of its whole group, and any other text is looked up as a MIME name. An unknown name yields
// no patterns.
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
        // A bare file name, such as a suggested save name, is relative and would resolve against
        // the working folder, so it is passed over.
        if (old.isAbsolute() && old.absoluteDir().exists())
            return old.absolutePath();
    }
    if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir())
        return lastFolder;
    QString downloads = DownloadFolder();
    if (QFileInfo(downloads).isDir())
        return downloads;
    return UserHomeFolder();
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
    if (TModalWait::Ended())
        return {};
    const QString start = UploadStartFolder(oldFiles, LastFolder());
    const QString filter = UploadNameFilters(acceptedTypes).join(QStringLiteral(";;"));
    // The parent may delete the dialog while the loop runs; the pointer then turns null, which the
    // result check and the delete below both allow for.
    QPointer<QFileDialog> dialog = new QFileDialog(parent, QString(), start, filter);
    switch (mode) {
    case QWebEnginePage::FileSelectOpen:
        dialog->setFileMode(QFileDialog::ExistingFile);
        break;
    case QWebEnginePage::FileSelectOpenMultiple:
        dialog->setFileMode(QFileDialog::ExistingFiles);
        break;
    case QWebEnginePage::FileSelectUploadFolder:
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        break;
    case QWebEnginePage::FileSelectSave: {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        // The page's suggested name comes as the old file.
        const QString name =
            oldFiles.isEmpty() ? QString() : QFileInfo(oldFiles.first()).fileName();
        if (!name.isEmpty())
            dialog->selectFile(name);
        break;
    }
    }
    // The page's own dialog: only its window waits, so the tray menu and the program's end go
    // on, and the end closes it unanswered.
    dialog->setWindowModality(Qt::WindowModal);
    QEventLoop loop;
    QObject::connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    QObject::connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    QObject::connect(&TModalWait::Instance(), &TModalWait::Ending, &loop, &QEventLoop::quit);
    dialog->open();
    loop.exec();
    QStringList chosen;
    if (dialog && dialog->result() == QDialog::Accepted && !TModalWait::Ended())
        chosen = dialog->selectedFiles();
    delete dialog;
    chosen.removeAll(QString());
    if (!chosen.isEmpty()) {
        const QFileInfo first(chosen.first());
        // An upload folder is remembered itself; for files it is the folder around the first one,
        // so "/a/b/c.pdf" leaves "/a/b".
        LastFolder() = mode == QWebEnginePage::FileSelectUploadFolder ? first.absoluteFilePath()
                                                                      : first.absolutePath();
    }
    return chosen;
}
