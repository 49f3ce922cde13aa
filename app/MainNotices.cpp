#include "app/MainNotices.h"

#include "app/Look.h"
#include "notices/DataOrm.h"
#include "notices/NoticeCheck.h"
#include "notices/NoticePopup.h"
#include "notices/database.h"
#include "platform/desktop/ShellUtils.h"
#include "platform/http/ModalWait.h"
#include "platform/qt/AccurateTimer.h"
#include "platform/qt/DesktopNotices.h"
#include "platform/qt/Form.h"
#include "platform/qt/HtmlPopup.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

TMainNotices::TMainNotices(std::function<QString()> currentUser)
    : FCurrentUser(std::move(currentUser)) {
    setObjectName(QStringLiteral("MainNotices"));
    timer1 = new TAccurateTimer(this);
    timer1->setObjectName(QStringLiteral("timer1"));
    timer1->SetInterval(300000);
    connect(timer1, &TAccurateTimer::Ticked, this, &TMainNotices::timer1Timer);
    BuildPopup();
    timer1->SetEnabled(true);
}

// FormDestroy: the pop-up, then the store, then its model.
TMainNotices::~TMainNotices() {
    HTMLPopup1.reset();
    FNoticeCheck.reset();
    FNoticeSource.reset();
    FStore.reset();
    FModel.reset();
}

void TMainNotices::BuildPopup() {
    HTMLPopup1 = std::make_unique<THtmlPopup>();
    HTMLPopup1->setObjectName(QStringLiteral("HTMLPopup1"));
    HTMLPopup1->setWindowTitle(QStringLiteral("Vostrel信息提示"));
    HTMLPopup1->PopupWidth = 250;
    HTMLPopup1->PopupHeight = 180;
    HTMLPopup1->BorderSize = 1;
    HTMLPopup1->MarginX = 8;
    HTMLPopup1->MarginY = 4;
    HTMLPopup1->ShadeEnable = true;
    HTMLPopup1->ShadeFrom = QColor(166, 202, 240);
    HTMLPopup1->ShadeTo = Qt::white;
    HTMLPopup1->ShadeSteps = 40;
    HTMLPopup1->Color = QColor(166, 202, 240);
    HTMLPopup1->RollUpSpace = 3;
    HTMLPopup1->TextFont = VostrelDialogFont();
    connect(HTMLPopup1.get(), &THtmlPopup::AnchorClicked, this,
            &TMainNotices::HTMLPopup1AnchorClick);
    // A notice counts as shown once the learner can see it.
    const auto recordShown = [this] {
        if (FNoticeCheck)
            FNoticeCheck->RecordShown();
    };
    connect(HTMLPopup1.get(), &THtmlPopup::Seen, this, recordShown);
    FDesktopNotices = new TDesktopNotices(this);
    connect(FDesktopNotices, &TDesktopNotices::Shown, this, recordShown);
    // A service that refused leaves the pop-up, wherever the compositor puts it.
    connect(FDesktopNotices, &TDesktopNotices::Refused, this, [this] { RollUpEventPopup(FShown); });
    connect(FDesktopNotices, &TDesktopNotices::ActionInvoked, this, [this] {
        // The address the pop-up's link would open, under the same rule.
        OpenNoticeLink(DesktopNoticeOf(FShown).Link);
        FDesktopNotices->Close();
    });
}

void TMainNotices::SetBalloonArea(std::function<QRect()> shownBalloon) {
    FShownBalloon = std::move(shownBalloon);
}

void TMainNotices::CreateStoreModel() {
    FModel = ::CreateStoreModel();
}

bool TMainNotices::OpenLocalStore(Tdm* dataModule, QString& error) {
    // Beside the executable, or in the user's data folder for a system-wide install.
    const QString path = GetProgramFiles().LocalStoreFile;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const std::string file = path.toStdString();
    try {
        FStore = std::make_unique<TSeenNoticeStore>(*FModel, file);
        FStore->CreateMissingTables();
        if (dataModule) {
            FNoticeSource = std::make_unique<TDataModuleNoticeSource>(*dataModule);
            FNoticeCheck = std::make_unique<TNoticeCheck>(*FNoticeSource, *FStore);
        }
    } catch (const std::exception& e) {
        FStore.reset();
        error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

void TMainNotices::timer1Timer() {
    CheckClientEvent();
}

void TMainNotices::QueueClientEventCheck() {
    QTimer::singleShot(0, this,
                       [this] { RunAfterModalWait(this, [this] { CheckClientEvent(); }); });
}

void TMainNotices::CheckClientEvent() {
    if (!FNoticeCheck)
        return;
    try {
        const auto notice = FNoticeCheck->CheckClientEvent(FCurrentUser());
        if (!notice)
            return;
        ShowEventPopup(*notice);
    } catch (const std::exception& error) {
        // What the check had taken stays taken; the error goes to the general report.
        HandleException(error);
    }
}

void TMainNotices::ShowEventPopup(const TNotice& notice) {
    HTMLPopup1->Hide();
    FShown = notice;
    // Where the pop-up cannot be put in the corner, the desktop's notification service shows
    // the notice: the title, the content, and the link as its action.
    if (!WindowsCanBePlaced() && FDesktopNotices->Available()) {
        ShowDesktopNotice(notice);
        return;
    }
    RollUpEventPopup(notice);
}

void TMainNotices::ShowDesktopNotice(const TNotice& notice) {
    FShown = notice;
    const TDesktopNotice shown = DesktopNoticeOf(notice);
    FDesktopNotices->Show(shown.Title, shown.Body, shown.ActionLabel);
}

void TMainNotices::RollUpEventPopup(const TNotice& notice) {
    HTMLPopup1->Hide();
    HTMLPopup1->Text = EventPopupLines(notice);
    // It does not cover a balloon still shown: it rises above it.
    HTMLPopup1->KeepClear = FShownBalloon ? FShownBalloon() : QRect();
    HTMLPopup1->RollUp();
}

void TMainNotices::HTMLPopup1AnchorClick(QObject*, const QString& href) {
    // Anything but a web address, the header's close link among them, just hides the pop-up.
    OpenNoticeLink(href);
    HTMLPopup1->Hide();
}

TDesktopNotice DesktopNoticeOf(const TNotice& notice) {
    TDesktopNotice shown;
    shown.Title = PopupPlainText(notice.Title);
    if (HasVisibleCharacter(notice.Content))
        shown.Body = PopupPlainText(notice.Content);
    // As the pop-up's HTML reads it (markup in the link takes effect there: "&amp;" is "&").
    shown.Link = PopupLink(EventLinkLine(notice));
    if (!shown.Link.isEmpty())
        shown.ActionLabel = QStringLiteral("打开链接");
    return shown;
}

bool OpenNoticeLink(const QString& href) {
    // The link comes from the network: only web addresses go to the desktop.
    if (!IsDesktopLink(href))
        return false;
    ShellOpen(href.trimmed());
    return true;
}
