#pragma once

#include "account/LoginExchange.h"

#include <QString>

// The icon of a tray balloon, numbered 0 to 3 as on the platform the program was designed on.
enum TBalloonKind { bkNone = 0, bkInformation = 1, bkWarning = 2, bkError = 3 };

// What the session routines need of the main window: its browser, tray, status bar, timers,
// settings and the login exchange. The window implements it; tests record the calls.
class TSessionHost {
public:
    virtual ~TSessionHost() = default;
    virtual TLoginOutcome DoLogin(const QString& userName, const QString& password) = 0;
    virtual QString SessionCode() const = 0;
    virtual void SetUserName(const QString& userName) = 0;
    virtual void ShowBalloon(const QString& title, const QString& text, TBalloonKind kind) = 0;
    virtual void Navigate(const QString& url) = 0;
    virtual void SetUserNamePanel(const QString& text) = 0;
    virtual void SetLoginStatePanel(const QString& text) = 0;
    virtual void StartConnectionWatch() = 0;
    // The notice check of a login, run once the login has completed (queued on the event loop),
    // so the login never waits for the notice server.
    virtual void QueueClientEventCheck() = 0;
    virtual QString ReadString(const QString& path, const QString& defaultValue) = 0;
    // The probe's answer when it is an IPv4 address, else "127.0.0.1".
    virtual QString GetOnlineAddress() = 0;
};

// The steps after a successful login: balloon, index page, status panels, the connectivity
// watch and one notice check, queued.
void SessionAfterLogin(TSessionHost& host, const QString& userName);
// Logs in again with the stored credentials; silent on failure.
void SessionReLogin(TSessionHost& host);
// One tick of the connectivity watch; `offline` is the window's FOffline.
void SessionCheckConnection(TSessionHost& host, bool& offline);

// The service's addresses that the session opens; the Session code percent-encoded as the
// query's value.
QString IndexPageUrl(const QString& sessionCode);
QString LogoutPageUrl();
// A page of the site host ("/" is the home page).
QString SitePageUrl(const QString& path);
