#pragma once

// The automatic upgrader: one check a while after start-up against a signed information file,
// the learner's answer (asked through UpgradeFound), the download into a staging folder, the
// check of every file against its signed size and hash, the install by renames, the
// end-of-upgrade event and the request to close the program so that the new one starts. It
// shows nothing itself: the windows that ask and show the progress are the program's
// (app/UpgradeWindows). Every failure on the way ends in Refused and leaves the installed
// program as it was.

#include "platform/core/Set.h"
#include "platform/update/Minisign.h"
#include "platform/update/UpdateInfo.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class THttpExchange;
class TStagedFile;
class TUpdateStaging;

enum TacUpgraderMessage { mAskUpgrade };
using TacUpgraderMessages = TSet<TacUpgraderMessage>;

class TacAutoUpgrader : public QObject {
    Q_OBJECT
public:
    // Why an update ended without installing.
    enum TRefusal {
        urNoPublicKey,        // the build has no update key
        urNoInstalledVersion, // the program's own version number is unknown
        urNotOwnFolder,       // the program's folder is not the learner's own
        urNoInformation,      // the information file did not come (or is too large)
        urNoSignature,        // its signature did not come
        urBadSignature,       // the signature does not verify against the key
        urBadInformation,     // the information file breaks its format
        urNoHigherVersion,    // the offered version is not higher than the installed one
        urPackageUpdates,     // a higher version, but the system's package updater brings it
        urPathOutside,        // a file would land outside the program's folder
        urNoSpace,            // the staging file system has too little free space
        urNoStaging,          // no staging folder could be made
        urDeclined,           // the learner said later
        urCancelled,          // the learner cancelled the download
        urDownloadFailed,     // a file did not come whole
        urStagingFailed,      // a file could not be written into the staging folder
        urFileRefused,        // a file differs from its signed size or hash
        urInstallFailed,      // a rename failed; everything was put back
    };
    Q_ENUM(TRefusal)

    explicit TacAutoUpgrader(QObject* parent = nullptr);
    ~TacAutoUpgrader() override;

    void SetAutoCheck(bool value) { FAutoCheck = value; }
    void SetAutoCheckDelay(int ms) { FAutoCheckDelay = ms; }
    void SetInfoFileURL(const QUrl& url) { FInfoFileURL = url; }
    void SetVersionNumber(const QString& value) { FVersionNumber = value; }
    void SetRestartParams(const QString& value) { FRestartParams = value; }
    // With mAskUpgrade the learner is asked first (UpgradeFound, then Answer).
    void SetShowMessages(TacUpgraderMessages value) { FShowMessages = value; }
    // The minisign public key; without a valid one nothing is checked or installed.
    void SetPublicKey(const QByteArray& text);
    // The folder the update replaces files in; the running program's folder unless set.
    void SetAppDir(const QString& dir) { FAppDir = dir; }
    // Whether that folder is the learner's own (IsOwnFolder unless set): else no update.
    void SetAppDirOwn(bool own) { FAppDirOwn = own; }
    // Whether a folder that is not the learner's own came from a system package
    // (IsPackageFolder unless set): then the update information is still read, and a higher
    // version ends in urPackageUpdates (the package manager brings it) instead of a question.
    void SetAppDirPackaged(bool packaged) { FAppDirPackaged = packaged; }

    // The end of an upgrade, before the program closes; the flag says whether it closes now.
    std::function<void(QObject* sender, bool& restartImmediately)> OnEndUpgrade;

    // Starts the countdown to the check when AutoCheck is set.
    void Loaded();
    // The one check of this run (later calls do nothing).
    void CheckUpdate();
    // The learner's answer to UpgradeFound.
    void Answer(bool upgradeNow);
    // The learner's cancel while downloading; nothing once the install has begun.
    void Cancel();

    // After an upgrade that closed the program: start the new one with these arguments.
    bool RestartPending() const { return FRestartPending; }
    QStringList RestartArguments() const;
    static bool StartProgram(const QString& exePath, const QStringList& arguments);

signals:
    // A signed, higher version is offered: ask the learner, who answers with Answer().
    void UpgradeFound(const QString& version, const QString& installedVersion);
    // The download: bytes so far of all, and which file of how many (from 1).
    void Progress(qint64 done, qint64 total, int file, int files);
    // Every file is in and checked; the renames begin and cannot be cancelled.
    void Installing();
    void Installed(const QString& version);
    // Why the check or the upgrade ended without installing; never shown to the learner.
    void Refused(TacAutoUpgrader::TRefusal reason, const QString& detail);
    // After an upgrade: close the program the orderly way (modal dialogs first).
    void CloseRequested();

private:
    using TSmallDone = std::function<void(std::optional<QByteArray>)>;
    void FetchSmall(const QUrl& url, qint64 maxSize, TSmallDone done);
    void InfoArrived(const QByteArray& info, const QByteArray& signature);
    void StartDownload();
    void NextFile();
    void FileFinished();
    void Install();
    void EndUpgrade();
    void Stop(TRefusal reason, const QString& detail = {});
    QUrl FileUrl(const TUpdateFile& file) const;

    bool FAutoCheck = false;
    int FAutoCheckDelay = 0;
    QUrl FInfoFileURL;
    QString FVersionNumber;
    QString FRestartParams;
    TacUpgraderMessages FShowMessages{mAskUpgrade};
    std::optional<TMinisignKey> FKey;
    QString FAppDir;
    std::optional<bool> FAppDirOwn;
    std::optional<bool> FAppDirPackaged;
    bool FPackageInstall = false; // the folder is a package's: nothing is ever installed here

    bool FChecked = false;
    bool FAsking = false;
    bool FDownloading = false;
    bool FRestartPending = false;
    THttpExchange* FExchange;
    std::function<void()> FExchangeDone; // what the end of the running request leads to
    std::optional<TUpdateInfo> FInfo;
    std::unique_ptr<TUpdateStaging> FStaging;
    std::unique_ptr<TStagedFile> FFile;
    int FFileIndex = -1;
    qint64 FDoneBytes = 0;
    qint64 FTotalBytes = 0;
};
