#include "platform/update/AutoUpgrader.h"

#include "platform/desktop/ShellUtils.h"
#include "platform/http/HttpExchange.h"
#include "platform/http/ModalWait.h"
#include "platform/update/UpdateInstall.h"

#include <QProcess>
#include <QStorageInfo>
#include <QTimer>

#include <limits>
#include <utility>

namespace {

// The signature lies beside the information file.
constexpr char SignatureSuffix[] = ".minisig";
constexpr qint64 MaxSignatureSize = 4096;
// Longest silence of the server during a transfer.
constexpr int ReadTimeoutMs = 30000;
// Longest time for the information file or its signature.
constexpr int SmallTotalTimeoutMs = 60000;
// Free space the staging file system keeps beyond the update's files.
constexpr qint64 FreeSpaceMargin = 16 * 1024 * 1024;

// A file's whole download may take a minute plus one second per 32 000 bytes of its size.
int FileTotalTimeoutMs(qint64 size) {
    return int(qMin<qint64>(60000 + size / 32, std::numeric_limits<int>::max()));
}

bool Succeeded(const THttpExchange& exchange) {
    return exchange.Error() == THttpExchange::heNone && exchange.Status() >= 200 &&
           exchange.Status() < 300;
}

} // namespace

TacAutoUpgrader::TacAutoUpgrader(QObject* parent)
    : QObject(parent), FAppDir(GetAppDir()), FExchange(new THttpExchange(this)) {
    FExchange->SetReadTimeout(ReadTimeoutMs);
    // Queued: the next request starts outside the exchange's own signal.
    connect(
        FExchange, &THttpExchange::Finished, this,
        [this] {
            if (auto done = std::exchange(FExchangeDone, nullptr))
                done();
        },
        Qt::QueuedConnection);
}

TacAutoUpgrader::~TacAutoUpgrader() {
    FExchangeDone = nullptr;
    FExchange->disconnect(this);
    FExchange->Abort();
}

void TacAutoUpgrader::SetPublicKey(const QByteArray& text) {
    FKey = ParseMinisignPublicKey(text);
}

void TacAutoUpgrader::Loaded() {
    if (FAutoCheck)
        QTimer::singleShot(FAutoCheckDelay, this,
                           [this] { RunAfterModalWait(this, [this] { CheckUpdate(); }); });
}

QStringList TacAutoUpgrader::RestartArguments() const {
    return FRestartParams.split(u' ', Qt::SkipEmptyParts);
}

bool TacAutoUpgrader::StartProgram(const QString& exePath, const QStringList& arguments) {
    return QProcess::startDetached(exePath, arguments);
}

void TacAutoUpgrader::CheckUpdate() {
    if (FChecked)
        return;
    FChecked = true;
    // Without the publisher's key there is nothing to trust; a folder that is not the learner's
    // own is updated by whoever installed it. A system package's folder is still checked, so
    // that the log can say that a new version is on its way through the package manager.
    if (!FKey)
        return Stop(urNoPublicKey);
    if (!ParseVersionNumber(FVersionNumber))
        return Stop(urNoInstalledVersion, FVersionNumber);
    if (!FAppDirOwn.value_or(IsOwnFolder(FAppDir))) {
        if (!FAppDirPackaged.value_or(IsPackageFolder(FAppDir)))
            return Stop(urNotOwnFolder, FAppDir);
        FPackageInstall = true;
    }
    FetchSmall(FInfoFileURL, MaxUpdateInfoSize, [this](std::optional<QByteArray> info) {
        if (!info)
            return Stop(urNoInformation, FExchange->ErrorString());
        QUrl signatureUrl = FInfoFileURL;
        signatureUrl.setPath(FInfoFileURL.path() + QLatin1String(SignatureSuffix));
        FetchSmall(signatureUrl, MaxSignatureSize,
                   [this, info = *info](std::optional<QByteArray> signature) {
                       if (!signature)
                           return Stop(urNoSignature, FExchange->ErrorString());
                       InfoArrived(info, *signature);
                   });
    });
}

void TacAutoUpgrader::FetchSmall(const QUrl& url, qint64 maxSize, TSmallDone done) {
    FExchange->SetBodySink({});
    FExchange->SetMaxBodySize(maxSize);
    FExchange->SetTotalTimeout(SmallTotalTimeoutMs);
    FExchangeDone = [this, done = std::move(done)] {
        if (!Succeeded(*FExchange))
            return done(std::nullopt);
        done(FExchange->Body());
    };
    FExchange->Start("GET", url, {}, {{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}});
}

void TacAutoUpgrader::InfoArrived(const QByteArray& info, const QByteArray& signature) {
    const TSignatureCheck check = VerifyMinisign(*FKey, info, signature);
    if (check != scOk)
        return Stop(urBadSignature, QString::number(int(check)));
    auto parsed = ParseUpdateInfo(info);
    if (!parsed)
        return Stop(urBadInformation, QString::fromStdString(parsed.Text()));
    FInfo = std::move(parsed).Value();
    // Only a higher version: no downgrade, no second install of the same one.
    if (CompareVersionNumbers(FInfo->Version, FVersionNumber) != 1)
        return Stop(urNoHigherVersion, FInfo->Version);
    if (FPackageInstall)
        return Stop(urPackageUpdates, FInfo->Version);
    FTotalBytes = 0;
    for (const TUpdateFile& file : FInfo->Files) {
        if (!PathStaysInside(FAppDir, file.Path))
            return Stop(urPathOutside, file.Path);
        FTotalBytes += file.Size;
    }
    // The staging folder lies on the program's file system; a disk filled up by an update
    // would harm more than the update helps.
    const QStorageInfo storage(FAppDir);
    if (!storage.isValid() || storage.bytesAvailable() < FTotalBytes + FreeSpaceMargin)
        return Stop(urNoSpace, QString::number(storage.bytesAvailable()));
    RunAfterModalWait(this, [this] {
        if (!FShowMessages.Contains(mAskUpgrade))
            return StartDownload();
        FAsking = true;
        emit UpgradeFound(FInfo->Version, FVersionNumber);
    });
}

void TacAutoUpgrader::Answer(bool upgradeNow) {
    if (!FAsking)
        return;
    FAsking = false;
    if (upgradeNow)
        StartDownload();
    else
        Stop(urDeclined);
}

void TacAutoUpgrader::Cancel() {
    if (FDownloading)
        Stop(urCancelled);
}

void TacAutoUpgrader::StartDownload() {
    FStaging = std::make_unique<TUpdateStaging>();
    if (!FStaging->Create(FAppDir))
        return Stop(urNoStaging);
    FDownloading = true;
    FDoneBytes = 0;
    FFileIndex = -1;
    NextFile();
}

QUrl TacAutoUpgrader::FileUrl(const TUpdateFile& file) const {
    // Files lie in a folder named after the version, beside the information file.
    QUrl relative;
    relative.setPath(FInfo->Version + u'/' + file.Path);
    return FInfoFileURL.resolved(relative);
}

void TacAutoUpgrader::NextFile() {
    if (FFile)
        FDoneBytes += FFile->Written();
    FFile.reset();
    ++FFileIndex;
    if (FFileIndex >= FInfo->Files.size())
        return Install();
    const TUpdateFile& file = FInfo->Files[FFileIndex];
    FFile = std::make_unique<TStagedFile>(FStaging->NewFile(file.Path), file.Size, file.Sha256);
    if (!FFile->Open())
        return Stop(urStagingFailed, file.Path + QStringLiteral(": ") + FFile->Error());
    const int files = int(FInfo->Files.size());
    emit Progress(FDoneBytes, FTotalBytes, FFileIndex + 1, files);
    // Written as it comes: the file never sits in memory whole, and the exchange refuses a body
    // longer than the signed size.
    FExchange->SetMaxBodySize(file.Size);
    FExchange->SetTotalTimeout(FileTotalTimeoutMs(file.Size));
    FExchange->SetBodySink([this, files](const QByteArray& part) {
        if (FExchange->Status() < 200 || FExchange->Status() >= 300 || !FFile->Write(part))
            return false;
        emit Progress(FDoneBytes + FFile->Written(), FTotalBytes, FFileIndex + 1, files);
        return true;
    });
    FExchangeDone = [this] { FileFinished(); };
    FExchange->Start("GET", FileUrl(file), {},
                     {{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}});
}

void TacAutoUpgrader::FileFinished() {
    FExchange->SetBodySink({});
    const TUpdateFile& file = FInfo->Files[FFileIndex];
    const int status = FExchange->Status();
    if (FFile->WriteFailed())
        return Stop(urStagingFailed, file.Path + QStringLiteral(": ") + FFile->Error());
    if (status != 0 && (status < 200 || status >= 300))
        return Stop(urDownloadFailed, file.Path + QStringLiteral(": ") + QString::number(status));
    if (FExchange->Error() == THttpExchange::heTooLarge)
        return Stop(urFileRefused, file.Path + QStringLiteral(": longer than its signed size"));
    if (FExchange->Error() != THttpExchange::heNone)
        return Stop(urDownloadFailed, file.Path + QStringLiteral(": ") + FExchange->ErrorString());
    if (!FFile->Finish(file.Mode))
        return Stop(FFile->WriteFailed() ? urStagingFailed : urFileRefused,
                    file.Path + QStringLiteral(": ") + FFile->Error());
    NextFile();
}

void TacAutoUpgrader::Install() {
    // No cancel from here on: the renames run to the end or are all taken back.
    FDownloading = false;
    emit Installing();
    QStringList paths;
    for (const TUpdateFile& file : FInfo->Files)
        paths << file.Path;
    const auto installed = InstallStagedFiles(FAppDir, *FStaging, paths);
    if (!installed)
        return Stop(urInstallFailed, QString::fromStdString(installed.Text()));
    FStaging.reset(); // the replaced files go with it
    emit Installed(FInfo->Version);
    EndUpgrade();
}

void TacAutoUpgrader::EndUpgrade() {
    bool restartImmediately = true;
    if (OnEndUpgrade)
        OnEndUpgrade(this, restartImmediately);
    if (!restartImmediately)
        return;
    FRestartPending = true;
    RunAfterModalWait(this, [this] { emit CloseRequested(); });
}

void TacAutoUpgrader::Stop(TRefusal reason, const QString& detail) {
    FExchangeDone = nullptr;
    FExchange->SetBodySink({});
    if (FExchange->IsRunning())
        FExchange->Abort();
    FAsking = false;
    FDownloading = false;
    FFile.reset();
    FStaging.reset();
    emit Refused(reason, detail);
}
