/*
 * Joins a login to the main window. The login dialog and the session routines are each handed this
 * object and call back into it, and the overrides pass those calls on to the view, the tray, the
 * notices and the settings. These are held as references, so they must outlive the session. The
 * Session code and user name of the current login are kept here.
 */
#include "app/MainSession.h"

#include "VostrelConfig.h"
#include "account/LoginExchange.h"
#include "account/OnlineProbe.h"
#include "account/PasswordVault.h"
#include "account/Unitlogin.h"
#include "app/BrowserStart.h"
#include "app/MainNotices.h"
#include "app/MainSettings.h"
#include "app/MainTray.h"
#include "app/StartupTrace.h"
#include "platform/qt/AccurateTimer.h"

#include <QTimer>

TMainSession::TMainSession(TSessionView& view, TMainTray& tray, TMainNotices& notices,
                           const TMainSettings& settings)
    : FView(view), FTray(tray), FNotices(notices), FSettings(settings) {
    setObjectName(QStringLiteral("MainSession"));
    // Created and wired here, but enabled by StartConnectionWatch.
    timer2 = new TAccurateTimer(this);
    timer2->setObjectName(QStringLiteral("timer2"));
    timer2->SetInterval(30000);
    connect(timer2, &TAccurateTimer::Ticked, this, &TMainSession::timer2Timer);
}

bool TMainSession::ShowLoginDialog() {
    auto* dialog = new TFrmLogin(this, &FSettings.Storage());
    StartupMark("login dialog made");
    StartupMarkFirstPaint(dialog, "login dialog painted");
    StartBrowserOnceDialogComplete(*dialog, this, [this] { FView.EnsureBrowser(); });
    const int result = dialog->exec();
    // The result is taken before Free, as the dialog is not used after it.
    dialog->Form()->Free();
    // The fields are stored: a new or cleared password goes to the credential store now, so
    // that the end of the program never waits on it. After a login that waits for the message
    // loop, so the window shows first and the notice check the login queued keeps its turn.
    const auto sync = [this] {
        // Without a vault there is nothing to sync.
        if (TPasswordVault* vault = FSettings.PasswordVault())
            vault->Sync();
    };
    // With `this` as context, the queued call is dropped if the session object goes first.
    if (result == QDialog::Accepted)
        QTimer::singleShot(0, this, sync);
    else
        sync();
    return result == QDialog::Accepted;
}

// The exchange works on `session`, filled with the current values. Both fields are copied back
// whatever the outcome, so callers must judge by the returned code, not by a changed name or code.
TLoginOutcome TMainSession::DoLogin(const QString& userName, const QString& password) {
    const TLoginExchange exchange(QString::fromUtf8(VOSTREL_CLIENT_HOST));
    TSessionState session{FSessionCode, FUserName};
    StartupMark("login sent");
    const TLoginOutcome outcome = exchange.DoLogin(session, userName, password);
    StartupMark("login answered");
    FSessionCode = session.SessionCode;
    FUserName = session.UserName;
    return outcome;
}

void TMainSession::AfterLogin(const QString& userName) {
    SessionAfterLogin(*this, userName);
}

// FOffline is a member so that its state lasts from one tick to the next.
void TMainSession::CheckConnection() {
    SessionCheckConnection(*this, FOffline);
}

void TMainSession::timer2Timer() {
    CheckConnection();
}

void TMainSession::ShowBalloon(const QString& title, const QString& text, TBalloonKind kind) {
    FTray.ShowBalloon(title, text, kind);
}

void TMainSession::Navigate(const QString& url) {
    FView.Navigate(url);
}

void TMainSession::SetUserNamePanel(const QString& text) {
    FView.SetUserNamePanel(text);
}

void TMainSession::SetLoginStatePanel(const QString& text) {
    FView.SetLoginStatePanel(text);
}

void TMainSession::StartConnectionWatch() {
    timer2->SetEnabled(true);
}

void TMainSession::QueueClientEventCheck() {
    FNotices.QueueClientEventCheck();
}

QString TMainSession::ReadString(const QString& path, const QString& defaultValue) {
    return FSettings.ReadString(path, defaultValue);
}

QString TMainSession::GetOnlineAddress() {
    // The leading `::` picks the free function; without it the name would find this member, which
    // takes no argument.
    return ::GetOnlineAddress(QString::fromUtf8(VOSTREL_CLIENT_HOST));
}
