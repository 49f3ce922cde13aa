#pragma once

#include "account/LoginHost.h"
#include "account/Session.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <memory>

class QFrame;
class QProgressBar;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;
class QWebEngineProfile;
class QWebEngineView;
class TAccurateTimer;
class TacAutoUpgrader;
class TBrowserPage;
class TMainNotices;
class TMainTray;
class TComponent;
class TrsStorage;
class TrsIniData;
class TrsAesEncryptor;
class TPasswordVault;

// A status-bar panel that can be clicked and cuts its text with an ellipsis when too narrow.
class TStatusPanel : public QLabel {
    Q_OBJECT
public:
    explicit TStatusPanel(QWidget* parent = nullptr);
    void SetPanelText(const QString& text);
    QString PanelText() const { return FText; }
    QSize minimumSizeHint() const override;

signals:
    void Click();
    void DblClick();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void Elide();
    QString FText;
    bool FAfterDoubleClick = false;
};

// The page-load gauge's state for one progress report of the browser.
struct TProgressShown {
    int Value = 1;
    QString Text;
};
TProgressShown ProgressFor(qint64 progress, qint64 progressMax);

// The main window: the browser under the toolbar, the status bar, the tray icon, and the state
// of the current login.
class Tfrmvstclientmain : public QMainWindow, public TLoginHost, public TSessionHost {
    Q_OBJECT
public:
    explicit Tfrmvstclientmain(QWidget* parent = nullptr);
    ~Tfrmvstclientmain() override;

    // The window's creation step: caption, size, fields.
    void FormCreate();

    // The second start's activation: restore from the tray and bring to the front.
    void ActivateFromSecondStart();
    // The orderly end (exit button, tray menu, session end, termination signals).
    void ExitProgram();

    TMainTray& Tray() const { return *FTray; }
    TMainNotices& Notices() const { return *FNotices; }

    // Browser commands.
    void Navigate(const QString& url) override;
    // Makes the browser (its profile, page and view) where it is not made yet.
    void EnsureBrowser();

    // Status-bar panels.
    void SetUserNamePanel(const QString& text) override;
    void SetLoginStatePanel(const QString& text) override;
    QString LoginStatePanel() const;

    // Tray balloon (TMainTray::ShowBalloon).
    void ShowBalloon(const QString& title, const QString& text, int kind) override;

    // The login and the session (TLoginHost, TSessionHost).
    int DoLogin(const QString& userName, const QString& password) override;
    void AfterLogin(const QString& userName) override;
    void ReLogin();
    void CheckConnection();
    QString SessionCode() const override { return FSessionCode; }
    void SetUserName(const QString& userName) override { FUserName = userName; }
    void StartConnectionWatch() override;
    void QueueClientEventCheck() override;
    QString ReadString(const QString& path, const QString& defaultValue) override;
    bool ReadBoolean(const QString& path, bool defaultValue);
    QString GetOnlineAddress() override;

    // Handlers.
    void btgobackClick();
    void btstudyClick();
    void btmyvstClick();
    void btbuyjcClick();
    void btbuykcClick();
    void bttuijianClick();
    void btchongzhiClick();
    void btnsyssetClick();
    void btaboutClick();
    void btreloginClick();
    void btexitClick();
    void lblinkvstClick();
    void lblinkvstDblClick();
    void WebBrowser1ProgressChange(qint64 progress, qint64 progressMax);
    void WebBrowser1NewWindow2();
    void acAutoUpgrader1EndUpgrade(QObject* sender, bool& restartImmediately);

    // The state other routines share.
    int FCanExit = 0;
    QString FSessionCode;
    QString FUserName;
    bool FOffline = false;

    // The settings store (config.ini beside the executable), loaded while the window is made
    // and written when it is destroyed.
    TrsStorage* rsStorage1 = nullptr;
    TrsIniData* rsIniData1 = nullptr;
    TrsAesEncryptor* rsAesEncryptor1 = nullptr;
    // Owned by rsStorage1: the password's way to the desktop's credential store.
    TPasswordVault* FPasswordVault = nullptr;

    QWebEngineView* WebBrowser1 = nullptr;
    TAccurateTimer* timer2 = nullptr;
    TacAutoUpgrader* acAutoUpgrader1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    TStatusPanel* lbusername = nullptr;
    TStatusPanel* lbloginstate = nullptr;
    TStatusPanel* lblinkvst = nullptr;
    QToolBar* bsSkinToolBar1 = nullptr;
    QToolButton* btchongzhi = nullptr;

signals:
    // Emitted when the connectivity timer ticks.
    void timer2Timer();

public:
    // Application-wide: the right button never reaches the browser.
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QToolButton* AddButton(const char* name, const QString& caption, const QString& hint, int image,
                           void (Tfrmvstclientmain::*handler)());
    void BuildToolBar();
    void BuildBrowserPanel();
    void BuildStatusBar();
    bool FormCloseQuery();
    void FormClose();

    void CreateSettingsStore();
    void CreateUpgrader();
    void ReleaseWhileHidden();

    std::unique_ptr<TComponent> FComponents;
    QFrame* bsSkinPanel2 = nullptr;
    QStatusBar* bsSkinStatusBar1 = nullptr;
    TMainTray* FTray = nullptr;
    std::unique_ptr<TMainNotices> FNotices;
    QWebEngineProfile* FProfile = nullptr;
    TBrowserPage* FPage = nullptr;
    bool FCentred = false;
    QTimer* FReleaseTimer = nullptr;
};

// The running program's main window (created by the entry routine).
extern Tfrmvstclientmain* frmvstclientmain;

// Shows the login dialog modally for the main window; true when it ended with a login.
bool ShowLoginDialog();
