#include "app/BrowserDownloads.h"

#include "app/BrowserPage.h"
#include "app/DownloadShelf.h"
#include "platform/desktop/DownloadPlaces.h"
#include "platform/desktop/ShellUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace {

QString FailureText(QWebEngineDownloadRequest* request) {
    if (!request || request->interruptReason() == QWebEngineDownloadRequest::NoReason)
        return QStringLiteral("下载失败");
    return QStringLiteral("下载失败：") + request->interruptReasonString();
}

} // namespace

TBrowserDownloads::TBrowserDownloads(QWebEngineProfile* profile, TDownloadShelf* shelf,
                                     TClickableNotice notice, QObject* parent)
    : QObject(parent), FProfile(profile), FShelf(shelf), FNotice(std::move(notice)) {
    setObjectName(QStringLiteral("BrowserDownloads"));
    connect(profile, &QWebEngineProfile::downloadRequested, this, &TBrowserDownloads::Requested);
    connect(FShelf, &TDownloadShelf::CancelClicked, this, [this](int key) {
        for (const TRunning& running : std::as_const(FRunning))
            if (running.Key == key && running.Request)
                running.Request->cancel();
    });
    connect(FShelf, &TDownloadShelf::OpenFolderClicked, this, [this](int key) {
        if (FSavedFolders.contains(key))
            ShellOpen(FSavedFolders.value(key));
    });
}

TBrowserDownloads::~TBrowserDownloads() {
    // The program ends with downloads running: they stop, and their partial files go.
    for (const TRunning& running : std::as_const(FRunning)) {
        if (running.Request)
            running.Request->disconnect(this);
        if (running.Request && !running.Request->isFinished())
            running.Request->cancel();
        RemoveDownloadStaging(running.Staging);
        ReleaseDownloadStaging(running.Hold);
    }
}

void TBrowserDownloads::Requested(QWebEngineDownloadRequest* request) {
    // Only what pages send; the program saves no pages itself.
    if (request->isSavePageDownload() || FRunning.contains(request->id())) {
        request->cancel();
        return;
    }
    QString suggested = request->suggestedFileName();
    if (suggested.isEmpty())
        suggested = request->downloadFileName();
    TRunning running;
    running.Request = request;
    running.Name = SafeDownloadName(suggested);
    running.Folder = DownloadFolder();
    running.Key = FShelf->AddDownload(running.Name);
    // What an earlier run left when it could not clean up goes first.
    RemoveAbandonedDownloadStagings(running.Folder);
    running.Staging = MakeDownloadStaging(running.Folder);
    running.Hold = HoldDownloadStaging(running.Staging);
    const quint32 id = request->id();
    if (running.Staging.isEmpty()) {
        request->cancel();
        FRunning.insert(id, running);
        Ended(id, QString(), QStringLiteral("下载失败：无法写入下载文件夹 ") + running.Folder,
              true);
        CloseWindowOpenedForIt(request);
        return;
    }
    request->setDownloadDirectory(running.Staging);
    request->setDownloadFileName(running.Name);
    FRunning.insert(id, running);
    connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, this,
            [this, id] { Progressed(id); });
    connect(request, &QWebEngineDownloadRequest::totalBytesChanged, this,
            [this, id] { Progressed(id); });
    connect(request, &QWebEngineDownloadRequest::stateChanged, this,
            [this, id] { StateChanged(id); });
    // A broken connection can leave the engine retrying, still "in progress", with the reason
    // set and nothing coming: the reason ends the download.
    connect(request, &QWebEngineDownloadRequest::interruptReasonChanged, this,
            [this, id] { StateChanged(id); });
    request->accept();
    CloseWindowOpenedForIt(request);
}

// A window opened for a link with target=_blank that turned out to be a download has shown
// nothing and never will: it goes, as a browser closes such a tab.
void TBrowserDownloads::CloseWindowOpenedForIt(QWebEngineDownloadRequest* request) {
    QWebEnginePage* page = request->page();
    if (!page || page->history()->count() > 0)
        return;
    // Such a window is not shown yet (it shows with its first document).
    QPointer<TBrowserWindow> window = TBrowserWindow::Of(page);
    if (!window)
        return;
    QTimer::singleShot(0, window, [window] {
        if (window)
            window->close();
    });
}

void TBrowserDownloads::Progressed(quint32 id) {
    const auto it = FRunning.find(id);
    if (it == FRunning.end() || !it->Request)
        return;
    // The engine reports often; the shelf is redrawn at most ten times a second.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - it->ShownAt < 100 && it->Request->receivedBytes() != it->Request->totalBytes())
        return;
    it->ShownAt = now;
    FShelf->SetProgress(it->Key, it->Request->receivedBytes(), it->Request->totalBytes());
}

void TBrowserDownloads::StateChanged(quint32 id) {
    const auto it = FRunning.find(id);
    if (it == FRunning.end() || !it->Request)
        return;
    QWebEngineDownloadRequest* request = it->Request;
    QWebEngineDownloadRequest::DownloadState state = request->state();
    if (request->interruptReason() == QWebEngineDownloadRequest::UserCanceled)
        state = QWebEngineDownloadRequest::DownloadCancelled;
    else if (state == QWebEngineDownloadRequest::DownloadInProgress &&
             request->interruptReason() != QWebEngineDownloadRequest::NoReason)
        state = QWebEngineDownloadRequest::DownloadInterrupted;
    switch (state) {
    case QWebEngineDownloadRequest::DownloadCompleted: {
        const QString partial =
            QDir(request->downloadDirectory()).filePath(request->downloadFileName());
        const auto placed = PlaceDownload(partial, it->Folder, it->Name);
        if (placed)
            Ended(id, placed.Value(),
                  QStringLiteral("已保存到“") + QFileInfo(it->Folder).fileName() +
                      QStringLiteral("”"),
                  true);
        else
            Ended(id, QString(),
                  QStringLiteral("下载失败：") + QString::fromUtf8(placed.Text().c_str()), true);
        break;
    }
    case QWebEngineDownloadRequest::DownloadCancelled:
        Ended(id, QString(), QStringLiteral("已取消"), false);
        break;
    case QWebEngineDownloadRequest::DownloadInterrupted: {
        // An interrupted download could be resumed; nothing here offers that, so it ends now
        // and leaves no partial file.
        const QString text = FailureText(request);
        request->disconnect(this);
        request->cancel();
        Ended(id, QString(), text, true);
        break;
    }
    default:
        break;
    }
}

void TBrowserDownloads::Ended(quint32 id, const QString& path, const QString& text, bool notify) {
    const TRunning running = FRunning.take(id);
    if (running.Request)
        running.Request->disconnect(this);
    // The engine finishes a cancel on its own thread and may make the folder again meanwhile:
    // it goes again once the engine is through, and a while later.
    const QString staging = running.Staging;
    RemoveDownloadStaging(staging);
    ReleaseDownloadStaging(running.Hold);
    if (running.Request) {
        connect(running.Request, &QWebEngineDownloadRequest::stateChanged, this,
                [staging] { RemoveDownloadStaging(staging); });
        connect(running.Request, &QObject::destroyed, this,
                [staging] { RemoveDownloadStaging(staging); });
    }
    QTimer::singleShot(2000, this, [staging] { RemoveDownloadStaging(staging); });
    const QString name = path.isEmpty() ? running.Name : QFileInfo(path).fileName();
    FShelf->SetEnded(running.Key, !path.isEmpty(), name, text, path);
    if (!path.isEmpty())
        FSavedFolders.insert(running.Key, running.Folder);
    if (notify && FNotice) {
        const QString folder = running.Folder;
        if (path.isEmpty())
            FNotice(QStringLiteral("下载失败"), name + u'\n' + text, nullptr);
        else
            FNotice(QStringLiteral("下载完成"), name, [folder] { ShellOpen(folder); });
    }
    emit DownloadEnded(path, text);
}
