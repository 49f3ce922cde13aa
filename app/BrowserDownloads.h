#pragma once

#include "app/ClickableNotice.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QWebEngineDownloadRequest;
class QWebEngineProfile;
class TDownloadShelf;

// The browser's downloads: each file a page sends goes whole into the learner's download
// folder under its own name (a numbered one when that is taken), written in a private folder
// there first and moved to its name once complete; the shelf shows its progress, and its end
// comes as a notice whose click opens the folder. A download that fails or is cancelled leaves
// nothing behind. A window that a page opened only for a download closes again.
class TBrowserDownloads : public QObject {
    Q_OBJECT
public:
    TBrowserDownloads(QWebEngineProfile* profile, TDownloadShelf* shelf, TClickableNotice notice,
                      QObject* parent = nullptr);
    ~TBrowserDownloads() override;

    // The downloads still running.
    int Running() const { return int(FRunning.size()); }

signals:
    // A download ended: saved at path, or not (path empty) with the text the shelf shows.
    void DownloadEnded(const QString& path, const QString& text);

private:
    struct TRunning {
        QPointer<QWebEngineDownloadRequest> Request;
        QString Folder;  // the download folder
        QString Staging; // the private folder it is written in
        int Hold = -1;   // this process's hold on it
        QString Name;    // the file's name
        int Key = 0;     // its line in the shelf
        qint64 ShownAt = 0;
    };
    void Requested(QWebEngineDownloadRequest* request);
    void Progressed(quint32 id);
    void StateChanged(quint32 id);
    void Ended(quint32 id, const QString& path, const QString& text, bool notify);
    void CloseWindowOpenedForIt(QWebEngineDownloadRequest* request);

    QPointer<QWebEngineProfile> FProfile;
    TDownloadShelf* FShelf;
    TClickableNotice FNotice;
    QHash<quint32, TRunning> FRunning;
    QHash<int, QString> FSavedFolders; // shelf line -> the folder its file went to
};
