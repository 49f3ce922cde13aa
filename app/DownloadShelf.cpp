/*
 * Keeps one line of widgets for each download and reports button clicks as signals, leaving the
 * cancelling and the opening to the receiver. AddDownload hands out a key by which SetProgress and
 * SetEnded find the line; a key whose line is gone is ignored. FLines holds the lines by key and
 * FOrder the keys by age, so both must change together.
 */
#include "app/DownloadShelf.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

TDownloadShelf::TDownloadShelf(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("DownloadShelf"));
    setFrameShape(QFrame::StyledPanel);
    setAccessibleName(QStringLiteral("下载"));
    // As high as its lines, the page keeps the rest.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(6, 3, 3, 3);
    FRows = new QVBoxLayout;
    FRows->setSpacing(2);
    outer->addLayout(FRows, 1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("DownloadShelfClose"));
    close->setText(QStringLiteral("关闭"));
    close->setAutoRaise(true);
    outer->addWidget(close, 0, Qt::AlignTop);
    connect(close, &QToolButton::clicked, this, &QWidget::hide);
    // Hidden until AddDownload shows it. Once closed, it returns with the next download, not with
    // progress on an old one.
    hide();
}

int TDownloadShelf::AddDownload(const QString& name) {
    // Keys only count up, so a late call for a dropped line cannot reach a newer one.
    const int key = FNextKey++;
    TLine line;
    line.Row = new QWidget(this);
    auto* layout = new QHBoxLayout(line.Row);
    layout->setContentsMargins(0, 0, 0, 0);
    line.Name = new QLabel(name, line.Row);
    // Without this a QLabel guesses the format, and a file name that looks like markup would be
    // rendered as such.
    line.Name->setTextFormat(Qt::PlainText);
    line.Name->setFixedWidth(240);
    QFont bold = line.Name->font();
    bold.setBold(true);
    line.Name->setFont(bold);
    line.Bar = new QProgressBar(line.Row);
    line.Bar->setFixedWidth(160);
    line.Bar->setFixedHeight(14);
    line.Bar->setTextVisible(false);
    // An empty range shows a busy bar until SetProgress learns a total.
    line.Bar->setRange(0, 0);
    line.State = new QLabel(QStringLiteral("正在下载"), line.Row);
    line.State->setTextFormat(Qt::PlainText);
    line.Button = new QPushButton(QStringLiteral("取消"), line.Row);
    layout->addWidget(line.Name);
    layout->addWidget(line.Bar);
    layout->addWidget(line.State, 1);
    layout->addWidget(line.Button);
    connect(line.Button, &QPushButton::clicked, this, [this, key] {
        // Looked up at each click, because the same button cancels a running download and opens
        // the folder of an ended one. The key is captured since hash entries can move.
        const auto it = FLines.constFind(key);
        if (it == FLines.cend())
            return;
        if (it->Ended)
            emit OpenFolderClicked(key);
        else
            emit CancelClicked(key);
    });
    // The newest first.
    FRows->insertWidget(0, line.Row);
    FLines.insert(key, line);
    // Oldest first, the reverse of the layout. DropOldLines counts this list, so the key goes in
    // before that call.
    FOrder << key;
    DropOldLines();
    show();
    return key;
}

void TDownloadShelf::SetProgress(int key, qint64 received, qint64 total) {
    const auto it = FLines.find(key);
    if (it == FLines.end() || it->Ended)
        return;
    // A total of zero or less counts as unknown: the bar stays as it is and only the received size
    // is shown.
    if (total > 0) {
        it->Bar->setRange(0, 1000);
        // Thousandths keep large files within the bar's int range: 512 of 2048 bytes gives 250.
        // The clamp holds the bar at 1000 if more arrives than was announced.
        it->Bar->setValue(int(std::clamp<qint64>(received * 1000 / total, 0, 1000)));
        it->State->setText(DownloadSizeText(received) + QStringLiteral(" / ") +
                           DownloadSizeText(total));
    } else {
        it->State->setText(DownloadSizeText(received));
    }
}

void TDownloadShelf::SetEnded(int key, bool saved, const QString& name, const QString& text,
                              const QString& hint) {
    const auto it = FLines.find(key);
    if (it == FLines.end())
        return;
    it->Ended = true;
    it->Name->setText(name);
    it->State->setText(text);
    it->State->setToolTip(hint);
    it->Bar->setRange(0, 1);
    it->Bar->setValue(saved ? 1 : 0);
    it->Bar->setVisible(saved);
    it->Button->setText(QStringLiteral("打开文件夹"));
    it->Button->setVisible(saved);
    // Has to come last, since it may remove the line just ended and leave the iterator invalid: of
    // six lines with five still running, this one goes.
    DropOldLines();
}

void TDownloadShelf::DropOldLines() {
    // Running lines are stepped over and never dropped, so more than MaxLines can remain. After a
    // removal the next key slides into place i, hence no increment there.
    for (qsizetype i = 0; i < FOrder.size() && FOrder.size() > MaxLines;) {
        const int key = FOrder[i];
        if (!FLines[key].Ended) {
            ++i;
            continue;
        }
        // Deleting the row also deletes its labels, bar and button, which are its children.
        delete FLines.take(key).Row;
        FOrder.removeAt(i);
    }
}

QString DownloadSizeText(qint64 bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    // 1000 KB and more as megabytes, so no "1024.0 KB".
    if (bytes < 1000 * 1024)
        return QStringLiteral("%1 KB").arg(double(bytes) / 1024, 0, 'f', 1);
    // Units change at 1000, not 1024: 1000 MB is shown as "0.98 GB".
    if (bytes < 1000LL * 1024 * 1024)
        return QStringLiteral("%1 MB").arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(double(bytes) / (1024.0 * 1024 * 1024), 0, 'f', 2);
}
