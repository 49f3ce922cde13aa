#pragma once

#include <QFrame>
#include <QHash>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The strip under the browser that shows the downloads of this run, one line each: the file's
// name, its progress, what became of it, and a button (取消 while it runs, 打开文件夹 once it
// is saved). It shows when a download starts; its 关闭 hides it.
class TDownloadShelf : public QFrame {
    Q_OBJECT
public:
    explicit TDownloadShelf(QWidget* parent = nullptr);

    // A new line for a download; its key for the calls below.
    int AddDownload(const QString& name);
    void SetProgress(int key, qint64 received, qint64 total);
    // The download has ended: saved (under its final name) or not, with the text that says so
    // and its hint (the whole path).
    void SetEnded(int key, bool saved, const QString& name, const QString& text,
                  const QString& hint = QString());

    int Lines() const { return int(FLines.size()); }

    // Lines that are kept; older ended ones go.
    static constexpr int MaxLines = 5;

signals:
    void CancelClicked(int key);
    void OpenFolderClicked(int key);

private:
    struct TLine {
        QWidget* Row = nullptr;
        QLabel* Name = nullptr;
        QProgressBar* Bar = nullptr;
        QLabel* State = nullptr;
        QPushButton* Button = nullptr;
        bool Ended = false;
    };
    void DropOldLines();

    QVBoxLayout* FRows = nullptr;
    QHash<int, TLine> FLines;
    QList<int> FOrder;
    int FNextKey = 1;
};

// "1.5 MB" and the like, for a byte count.
QString DownloadSizeText(qint64 bytes);
