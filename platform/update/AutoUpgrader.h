#pragma once

// The automatic upgrader that sits on the main window: one check a while after start-up against
// a signed information file, a question to the learner, the download into a staging folder with
// a small progress window, the check of every file against its signed size and hash, the
// install by renames, the end-of-upgrade event, and the close of the program followed by a start
// of the new one. Every failure on the way is silent and leaves the installed program as it was.

#include "platform/core/Set.h"
#include "platform/update/Minisign.h"
#include "platform/update/UpdateInfo.h"

#include <QByteArray>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMessageBox;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QPushButton;
class QWidget;
class TStagedFile;
class TUpdateStaging;

enum TacVersionControl { vcByDate, vcByNumber };
enum TacUpgraderMessage {
    mAskUpgrade,
    mConnLost,
    mHostUnreachable,
    mLostFile,
    mNoInfoFile,
    mNoUpdateAvailable,
    mPasswordRequest,
};
using TacUpgraderMessages = TSet<TacUpgraderMessage>;

// The small window that shows the download; its cancel button works until the install starts.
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

class TacAutoUpgrader : public QObject {
    Q_OBJECT
public:
    // The owner is the window that the end of an upgrade closes.
    explicit TacAutoUpgrader(QWidget* owner);
    ~TacAutoUpgrader() override;

    void SetAutoCheck(bool value) { FAutoCheck = value; }
    void SetAutoCheckDelay(int ms) { FAutoCheckDelay = ms; }
    void SetInfoFileURL(const QUrl& url) { FInfoFileURL = url; }
    void SetVersionControl(TacVersionControl value) { FVersionControl = value; }
    void SetVersionNumber(const QString& value) { FVersionNumber = value; }
    void SetRestartParams(const QString& value) { FRestartParams = value; }
    void SetShowMessages(TacUpgraderMessages value) { FShowMessages = value; }
    void SetWizardHideFileLocation(bool value) { FHideFileLocation = value; }
    // The minisign public key; without a valid one nothing is checked or installed.
    void SetPublicKey(const QByteArray& text);

    // The end of an upgrade, before the program closes; the flag says whether it closes now.
    std::function<void(QObject* sender, bool& restartImmediately)> OnEndUpgrade;

    // Starts the countdown to the check when AutoCheck is set.
    void Loaded();
    // The one check of this run (later calls do nothing).
    void CheckUpdate();

    // After an upgrade that closed the program: start the new one with these arguments.
    bool RestartPending() const { return FRestartPending; }
    QStringList RestartArguments() const;
    static bool StartProgram(const QString& exePath, const QStringList& arguments);

signals:
    // For tests and logs: why a check or an upgrade ended without installing (never shown).
    void Refused(const QString& why);
    void Installed(const QString& version);

private:
    using TSmallDone = std::function<void(std::optional<QByteArray>)>;
    void FetchSmall(const QUrl& url, qint64 maxSize, const TSmallDone& done);
    void InfoArrived(const QByteArray& info, const QByteArray& signature);
    void Ask();
    void StartDownload();
    void NextFile();
    void FileData();
    void FileFinished();
    void Install();
    void EndUpgrade();
    void Stop(const QString& why);
    void CloseProgram();
    QUrl FileUrl(const TUpdateFile& file) const;

    QPointer<QWidget> FOwner;
    bool FAutoCheck = false;
    int FAutoCheckDelay = 0;
    QUrl FInfoFileURL;
    TacVersionControl FVersionControl = vcByNumber;
    QString FVersionNumber;
    QString FRestartParams;
    TacUpgraderMessages FShowMessages{mAskUpgrade};
    bool FHideFileLocation = true;
    std::optional<TMinisignKey> FKey;
    QString FAppDir; // the program's folder, where the update replaces files

    bool FChecked = false;
    bool FRestartPending = false;
    QNetworkAccessManager* FNetwork;
    QPointer<QNetworkReply> FReply;
    std::optional<TUpdateInfo> FInfo;
    std::unique_ptr<TUpdateStaging> FStaging;
    std::unique_ptr<TStagedFile> FFile;
    int FFileIndex = -1;
    qint64 FDoneBytes = 0;
    qint64 FTotalBytes = 0;
    QPointer<QMessageBox> FQuestion;
    QPointer<TUpgradeWindow> FWindow;
};
