#pragma once

#include <QString>
#include <QStringList>
#include <QWebEnginePage>

class QWidget;

// The file dialog of a page's <input type=file>: it starts in the folder last chosen from in this
// run, else in the learner's download folder, else in the home folder (never in the program's
// working folder), and offers the types the input accepts.
QStringList ChooseUploadFiles(QWidget* parent, QWebEnginePage::FileSelectionMode mode,
                              const QStringList& oldFiles, const QStringList& acceptedTypes);

// Where the dialog starts: the folder of a file given before, else the last folder chosen from,
// else the download folder when it exists, else the home folder.
QString UploadStartFolder(const QStringList& oldFiles, const QString& lastFolder);
// The dialog's name filters for the accepted MIME types and extensions (".pdf", "image/*"),
// with all files last; only all files when nothing is named.
QStringList UploadNameFilters(const QStringList& acceptedTypes);
