#pragma once

// The windows of the self-update: the question to the learner and the small progress window,
// driven by the upgrader's signals (platform/update/AutoUpgrader), and the close of the program
// after an upgrade.

#include <QDialog>
#include <QObject>
#include <QPointer>

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QWidget;
class TacAutoUpgrader;

// How long after it shows the update question ignores the keyboard.
constexpr int kUpgradeQuestionKeyGraceMs = 1500;

// The download's progress; its cancel button works until the install starts.
class TUpgradeWindow : public QDialog {
    Q_OBJECT
public:
    explicit TUpgradeWindow(QWidget* parent = nullptr);
    void SetProgress(qint64 done, qint64 total, int file, int files);
    void SetInstalling();

private:
    QLabel* FLabel;
    QProgressBar* FBar;
    QPushButton* FCancel;
};

class TUpgradeWindows : public QObject {
    Q_OBJECT
public:
    // owner: the window that the end of an upgrade closes.
    TUpgradeWindows(TacAutoUpgrader* upgrader, QWidget* owner);
    ~TUpgradeWindows() override;

private:
    void Ask(const QString& version, const QString& installedVersion);
    void ShowQuestion(const QString& version, const QString& installedVersion);
    void ShowProgress(qint64 done, qint64 total, int file, int files);
    void CloseProgress();
    void CloseProgram();

    TacAutoUpgrader* FUpgrader;
    QPointer<QWidget> FOwner;
    QPointer<QMessageBox> FQuestion;
    QPointer<TUpgradeWindow> FWindow;
};
