#pragma once

#include "account/LoginHost.h"
#include "account/Session.h"

#include <QObject>
#include <QString>

class TAccurateTimer;
class TMainNotices;
class TMainSettings;
class TMainTray;

// What a login shows of itself in the main window: the browser and the status bar.
class TSessionView {
public:
    virtual ~TSessionView() = default;
    virtual void Navigate(const QString& url) = 0;
    // Makes the browser where it is not made yet.
    virtual void EnsureBrowser() = 0;
    virtual void SetUserNamePanel(const QString& text) = 0;
    virtual void SetLoginStatePanel(const QString& text) = 0;
};

// The current login of the main window: the login dialog and the login exchange, the Session code
// and user name it gives, the steps after a login, and the connectivity watch on `timer2`.
class TMainSession : public QObject, public TLoginHost, private TSessionHost {
    Q_OBJECT
public:
    TMainSession(TSessionView& view, TMainTray& tray, TMainNotices& notices,
                 const TMainSettings& settings);

    // Shows the login dialog modally; true when it ended with a login.
    bool ShowLoginDialog();
    // The login exchange; a login outcome code (TLoginHost).
    TLoginOutcome DoLogin(const QString& userName, const QString& password) override;
    void AfterLogin(const QString& userName) override;
    void CheckConnection();

    QString SessionCode() const override { return FSessionCode; }
    QString UserName() const { return FUserName; }

    // Handlers.
    void timer2Timer();

private:
    // TSessionHost: what the session routines do through the window's parts.
    void SetUserName(const QString& userName) override { FUserName = userName; }
    void ShowBalloon(const QString& title, const QString& text, TBalloonKind kind) override;
    void Navigate(const QString& url) override;
    void SetUserNamePanel(const QString& text) override;
    void SetLoginStatePanel(const QString& text) override;
    void StartConnectionWatch() override;
    void QueueClientEventCheck() override;
    QString ReadString(const QString& path, const QString& defaultValue) override;
    QString GetOnlineAddress() override;

    TSessionView& FView;
    TMainTray& FTray;
    TMainNotices& FNotices;
    const TMainSettings& FSettings;
    QString FSessionCode;
    QString FUserName;
    bool FOffline = false;
    TAccurateTimer* timer2 = nullptr;
};
