#include "app/UpgradeWindows.h"

#include "platform/qt/ModalDialogs.h"
#include "platform/update/AutoUpgrader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace {

// Runs a step once no modal dialog is open: keys the learner types into the login dialog (or a
// message box) must never answer a window that appears meanwhile.
class TAfterModalDialogs : public QObject {
public:
    TAfterModalDialogs(QObject* context, std::function<void()> step)
        : QObject(context), FStep(std::move(step)) {
        Check();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide || event->type() == QEvent::Close) {
            watched->removeEventFilter(this);
            // The dialog has not quite left yet, and another may follow it.
            QTimer::singleShot(0, this, &TAfterModalDialogs::Check);
        }
        return false;
    }

private:
    void Check() {
        if (!FStep)
            return;
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->installEventFilter(this);
            connect(modal, &QObject::destroyed, this, &TAfterModalDialogs::Check,
                    Qt::QueuedConnection);
            return;
        }
        auto step = std::move(FStep);
        deleteLater();
        if (step)
            step();
    }

    std::function<void()> FStep;
};

} // namespace

TUpgradeWindow::TUpgradeWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("UpgradeWindow"));
    setWindowTitle(QStringLiteral("Vostrel 正在升级"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    FLabel = new QLabel(QStringLiteral("正在下载更新…"), this);
    FBar = new QProgressBar(this);
    FBar->setRange(0, 1000);
    FBar->setValue(0);
    FBar->setFormat(QStringLiteral("%p%"));
    FCancel = new QPushButton(QStringLiteral("取消"), this);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FCancel);
    layout->addWidget(FLabel);
    layout->addWidget(FBar);
    layout->addLayout(buttons);
    setMinimumWidth(360);
}

void TUpgradeWindow::SetProgress(qint64 done, qint64 total, int file, int files) {
    FLabel->setText(QStringLiteral("正在下载更新… (%1/%2)").arg(file).arg(files));
    FBar->setValue(total > 0 ? int(done * 1000 / total) : 0);
}

void TUpgradeWindow::SetInstalling() {
    FLabel->setText(QStringLiteral("正在安装更新…"));
    FBar->setValue(1000);
    FCancel->setEnabled(false);
}

TUpgradeWindows::TUpgradeWindows(TacAutoUpgrader* upgrader, QWidget* owner)
    : QObject(upgrader), FUpgrader(upgrader), FOwner(owner) {
    connect(upgrader, &TacAutoUpgrader::UpgradeFound, this, &TUpgradeWindows::Ask);
    connect(upgrader, &TacAutoUpgrader::Progress, this, &TUpgradeWindows::ShowProgress);
    connect(upgrader, &TacAutoUpgrader::Installing, this, [this] {
        if (FWindow) {
            // No cancel from here on: the renames run to the end or are all taken back.
            disconnect(FWindow, &QDialog::rejected, this, nullptr);
            FWindow->SetInstalling();
        }
    });
    connect(upgrader, &TacAutoUpgrader::Installed, this, &TUpgradeWindows::CloseProgress);
    connect(upgrader, &TacAutoUpgrader::Refused, this, &TUpgradeWindows::CloseProgress);
    connect(upgrader, &TacAutoUpgrader::CloseRequested, this, &TUpgradeWindows::CloseProgram);
}

TUpgradeWindows::~TUpgradeWindows() {
    delete FQuestion;
    delete FWindow;
}

// Keys that reach the question in its first moments were meant for another window: where the
// keyboard follows the pointer (no window manager, focus-follows-mouse desktops) a question that
// opens under the pointer would take the next Enter typed for the login dialog. They are dropped;
// after that the question answers the keyboard as any dialog does.
class TFreshKeyGuard : public QObject {
public:
    explicit TFreshKeyGuard(QWidget* window) : QObject(window) {
        FShown.start();
        window->installEventFilter(this);
        for (QWidget* child : window->findChildren<QWidget*>())
            child->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
            return FShown.elapsed() < kUpgradeQuestionKeyGraceMs;
        default:
            return false;
        }
    }

private:
    QElapsedTimer FShown;
};

void TUpgradeWindows::Ask(const QString& version, const QString& installedVersion) {
    new TAfterModalDialogs(
        this, [this, version, installedVersion] { ShowQuestion(version, installedVersion); });
}

void TUpgradeWindows::ShowQuestion(const QString& version, const QString& installedVersion) {
    // Only the versions; where the update comes from is never shown.
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Vostrel 升级"),
                                QStringLiteral("发现新版本 %1（当前版本 %2）。\n是否现在升级？")
                                    .arg(version, installedVersion),
                                QMessageBox::Yes | QMessageBox::No);
    box->setObjectName(QStringLiteral("UpgradeQuestion"));
    box->button(QMessageBox::Yes)->setText(QStringLiteral("立即升级"));
    box->button(QMessageBox::No)->setText(QStringLiteral("以后再说"));
    box->setDefaultButton(QMessageBox::Yes);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The window the learner is typing in keeps the keyboard: the question takes it only when
    // the learner turns to it, so no key meant for another window answers it. Not modal: a
    // modal window would draw the keyboard to itself as soon as the window below is activated.
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    FQuestion = box;
    new TFreshKeyGuard(box);
    connect(box, &QMessageBox::finished, this, [this, box](int) {
        FUpgrader->Answer(box->clickedButton() == box->button(QMessageBox::Yes));
    });
    box->show();
}

void TUpgradeWindows::ShowProgress(qint64 done, qint64 total, int file, int files) {
    if (!FWindow) {
        auto* window = new TUpgradeWindow;
        window->setAttribute(Qt::WA_DeleteOnClose);
        FWindow = window;
        connect(window, &QDialog::rejected, FUpgrader, &TacAutoUpgrader::Cancel);
        window->show();
    }
    FWindow->SetProgress(done, total, file, files);
}

void TUpgradeWindows::CloseProgress() {
    if (FWindow) {
        disconnect(FWindow, &QDialog::rejected, nullptr, nullptr);
        FWindow->close();
    }
}

void TUpgradeWindows::CloseProgram() {
    // A modal dialog (the login dialog at start-up) ends first, then the owner closes the
    // orderly way; the entry routine starts the new program once the settings are written.
    RejectModalDialogs();
    if (FOwner)
        FOwner->close();
}
