#pragma once

#include <QByteArray>
#include <QImage>
#include <QUrl>
#include <QWidget>

class THttpExchange;

// A picture that downloads itself in the background, each fetch sent once (THttpExchange). Every
// fetch goes to the network; a good
// answer is shown and kept in a cache file, and when the network fails the cached copy of the
// same address is shown instead. It reports the size of the data while it comes, and the end
// of every fetch, on the GUI thread.
class TWebImage : public QWidget {
    Q_OBJECT
public:
    enum TSource { wsNone, wsNetwork, wsCache };

    explicit TWebImage(QWidget* parent = nullptr);
    ~TWebImage() override;

    void SetUrl(const QUrl& url) { FUrl = url; }
    const QUrl& Url() const { return FUrl; }
    void SetUserAgent(const QByteArray& userAgent) { FUserAgent = userAgent; }
    // Where the cached copies live; by default a folder in the user's cache directory.
    void SetCacheFolder(const QString& folder) { FCacheFolder = folder; }
    const QString& CacheFolder() const { return FCacheFolder; }
    // Longest wait for data, and for the whole fetch, in ms.
    void SetReadTimeout(int ms) { FReadTimeout = ms; }
    void SetTotalTimeout(int ms) { FTotalTimeout = ms; }
    // The picture fills the widget (the default) or keeps its size, centred.
    void SetStretch(bool stretch);

    // Shows the picture of a file; false (and the picture unchanged) when it cannot be read.
    bool LoadFromFile(const QString& path);
    const QImage& Picture() const { return FPicture; }

    // Starts fetching Url(); a fetch still running is abandoned.
    void Start();
    bool IsBusy() const { return FFetch != nullptr; }
    // Where the picture of the last finished fetch came from (wsNone: it did not change).
    TSource LastSource() const { return FLastSource; }

    QSize sizeHint() const override;

    // The longest side of a picture from the network; a larger one is refused before it is
    // decoded (at four bytes a pixel, at most 64 MiB).
    static constexpr int MaxPictureSide = 4096;
    // A picture from the network (or its cached copy) as a banner comes: PNG, JPEG, GIF, BMP or
    // ICO, recognised by its content, no side above MaxPictureSide; else a null image. A vector
    // picture is refused: it draws what it names, an SVG's image element a local file.
    static QImage DecodePicture(const QByteArray& bytes);

signals:
    // total is the size of the data as the server announced it, -1 when it did not.
    void DownloadProgress(qint64 received, qint64 total);
    // The fetch ended, whatever the outcome.
    void FetchEnded();
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Finished(THttpExchange* fetch);
    void Drop();
    QString CachePath() const;
    bool UseCache();

    THttpExchange* FFetch = nullptr;
    QUrl FUrl;
    QByteArray FUserAgent;
    QString FCacheFolder;
    int FReadTimeout = 30000;
    int FTotalTimeout = 60000;
    bool FStretch = true;
    bool FAnswerGood = false;
    qint64 FAnnounced = -1;
    QImage FPicture;
    TSource FLastSource = wsNone;
};
