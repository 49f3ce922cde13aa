#include "platform/update/AutoUpgrader.h"

#include "platform/desktop/ShellUtils.h"
#include "platform/qt/ModalWait.h"
#include "platform/update/UpdateInstall.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The signature lies beside the information file.
constexpr char SignatureSuffix[] = ".minisig";
constexpr qint64 MaxSignatureSize = 4096;
// Longest silence of the server during a transfer.
constexpr int TransferTimeoutMs = 30000;

QNetworkRequest RequestFor(const QUrl& url) {
    QNetworkRequest request(url);
    request.setTransferTimeout(TransferTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    return request;
}

bool Succeeded(QNetworkReply* reply) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
}

} // namespace

// ---------------------------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------------------------

TacAutoUpgrader::TacAutoUpgrader(QWidget* owner)
    : QObject(owner), FOwner(owner), FAppDir(GetAppDir()),
      FNetwork(new QNetworkAccessManager(this)) {
    FNetwork->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

TacAutoUpgrader::~TacAutoUpgrader() {
    if (FReply) {
        FReply->disconnect(this);
        FReply->abort();
    }
    delete FQuestion;
    delete FWindow;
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
    // Without the publisher's key there is nothing to trust; a folder the user cannot write is
    // updated by the package manager.
    if (!FKey)
        return Stop(QStringLiteral("no public key"));
    if (FVersionControl != vcByNumber || !ParseVersionNumber(FVersionNumber))
        return Stop(QStringLiteral("no installed version number"));
    if (!IsAppDirWritable())
        return Stop(QStringLiteral("the program's folder is not writable"));
    FetchSmall(FInfoFileURL, MaxUpdateInfoSize, [this](std::optional<QByteArray> info) {
        if (!info)
            return Stop(QStringLiteral("no information file"));
        QUrl signatureUrl = FInfoFileURL;
        signatureUrl.setPath(FInfoFileURL.path() + QLatin1String(SignatureSuffix));
        FetchSmall(signatureUrl, MaxSignatureSize,
                   [this, info = *info](std::optional<QByteArray> signature) {
                       if (!signature)
                           return Stop(QStringLiteral("no signature"));
                       InfoArrived(info, *signature);
                   });
    });
}

void TacAutoUpgrader::FetchSmall(const QUrl& url, qint64 maxSize, const TSmallDone& done) {
    QNetworkReply* reply = FNetwork->get(RequestFor(url));
    FReply = reply;
    auto body = std::make_shared<QByteArray>();
    connect(reply, &QNetworkReply::readyRead, this, [reply, body, maxSize] {
        *body += reply->readAll();
        if (body->size() > maxSize)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [reply, body, maxSize, done] {
        reply->deleteLater();
        *body += reply->readAll();
        if (!Succeeded(reply) || body->size() > maxSize)
            return done(std::nullopt);
        done(*body);
    });
}

void TacAutoUpgrader::InfoArrived(const QByteArray& info, const QByteArray& signature) {
    const TSignatureCheck check = VerifyMinisign(*FKey, info, signature);
    if (check != scOk)
        return Stop(QStringLiteral("signature refused (%1)").arg(int(check)));
    QString why;
    FInfo = ParseUpdateInfo(info, &why);
    if (!FInfo)
        return Stop(QStringLiteral("information file refused: ") + why);
    // Only a higher version: no downgrade, no second install of the same one.
    if (CompareVersionNumbers(FInfo->Version, FVersionNumber) != 1)
        return Stop(QStringLiteral("no higher version"));
    for (const TUpdateFile& file : FInfo->Files) {
        if (!PathStaysInside(FAppDir, file.Path))
            return Stop(QStringLiteral("path leaves the program's folder: ") + file.Path);
    }
    RunAfterModalWait(this, [this] {
        if (FShowMessages.Contains(mAskUpgrade))
            Ask();
        else
            StartDownload();
    });
}

void TacAutoUpgrader::Ask() {
    // The update's address is never shown (Wizard.HideFileLocation); only the versions.
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Vostrel 升级"),
                                QStringLiteral("发现新版本 %1（当前版本 %2）。\n是否现在升级？")
                                    .arg(FInfo->Version, FVersionNumber),
                                QMessageBox::Yes | QMessageBox::No);
    box->setObjectName(QStringLiteral("UpgradeQuestion"));
    box->button(QMessageBox::Yes)->setText(QStringLiteral("立即升级"));
    box->button(QMessageBox::No)->setText(QStringLiteral("以后再说"));
    box->setDefaultButton(QMessageBox::Yes);
    box->setAttribute(Qt::WA_DeleteOnClose);
    FQuestion = box;
    connect(box, &QMessageBox::finished, this, [this, box](int) {
        const bool yes = box->clickedButton() == box->button(QMessageBox::Yes);
        if (yes)
            StartDownload();
        else
            Stop(QStringLiteral("declined"));
    });
    box->open();
}

void TacAutoUpgrader::StartDownload() {
    FStaging = std::make_unique<TUpdateStaging>();
    if (!FStaging->Create(FAppDir))
        return Stop(QStringLiteral("no staging folder"));
    FTotalBytes = 0;
    for (const TUpdateFile& file : FInfo->Files)
        FTotalBytes += file.Size;
    FDoneBytes = 0;
    FFileIndex = -1;
    auto* window = new TUpgradeWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    FWindow = window;
    connect(window, &QDialog::rejected, this, [this] { Stop(QStringLiteral("cancelled")); });
    window->SetProgress(0, FTotalBytes, 1, int(FInfo->Files.size()));
    window->show();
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
        return Stop(QStringLiteral("cannot stage ") + file.Path);
    if (FWindow)
        FWindow->SetProgress(FDoneBytes, FTotalBytes, FFileIndex + 1, int(FInfo->Files.size()));
    QNetworkReply* reply = FNetwork->get(RequestFor(FileUrl(file)));
    FReply = reply;
    connect(reply, &QNetworkReply::readyRead, this, &TacAutoUpgrader::FileData);
    connect(reply, &QNetworkReply::finished, this, &TacAutoUpgrader::FileFinished);
}

void TacAutoUpgrader::FileData() {
    if (!FReply || !FFile)
        return;
    const int status = FReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status >= 300) {
        FReply->abort();
        return;
    }
    // Written as it comes: the file never sits in memory whole, and never grows past its size.
    if (!FFile->Write(FReply->readAll())) {
        const QString why = FFile->Error();
        return Stop(QStringLiteral("staging: ") + why);
    }
    if (FWindow)
        FWindow->SetProgress(FDoneBytes + FFile->Written(), FTotalBytes, FFileIndex + 1,
                             int(FInfo->Files.size()));
}

void TacAutoUpgrader::FileFinished() {
    QNetworkReply* reply = FReply;
    if (!reply || !FFile)
        return;
    FileData();
    if (!FFile)
        return; // stopped meanwhile
    reply->deleteLater();
    FReply = nullptr;
    const TUpdateFile& file = FInfo->Files[FFileIndex];
    if (!Succeeded(reply))
        return Stop(QStringLiteral("download failed: ") + file.Path);
    if (!FFile->Finish(file.Mode))
        return Stop(QStringLiteral("refused ") + file.Path + QStringLiteral(": ") + FFile->Error());
    NextFile();
}

void TacAutoUpgrader::Install() {
    if (FWindow) {
        FWindow->SetInstalling();
        // No cancel from here on: the renames run to the end or are all taken back.
        disconnect(FWindow, &QDialog::rejected, this, nullptr);
    }
    QStringList paths;
    for (const TUpdateFile& file : FInfo->Files)
        paths << file.Path;
    QString why;
    if (!InstallStagedFiles(FAppDir, *FStaging, paths, &why))
        return Stop(QStringLiteral("install failed: ") + why);
    FStaging.reset(); // the replaced files go with it
    if (FWindow)
        FWindow->close();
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
    RunAfterModalWait(this, [this] { CloseProgram(); });
}

void TacAutoUpgrader::CloseProgram() {
    // A modal dialog (the login dialog at start-up) ends first, then the owner closes the
    // orderly way; the entry routine starts the new program once the settings are written.
    RejectModalDialogs();
    if (FOwner)
        FOwner->close();
}

void TacAutoUpgrader::Stop(const QString& why) {
    if (FReply) {
        QNetworkReply* reply = FReply;
        FReply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    FFile.reset();
    FStaging.reset();
    if (FWindow) {
        disconnect(FWindow, &QDialog::rejected, this, nullptr);
        FWindow->close();
    }
    emit Refused(why);
}
