#pragma once

#include "app/MainSession.h"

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
class TacAutoUpgrader;
class TBrowserDownloads;
class TBrowserPage;
class TDownloadShelf;
class TMainNotices;
class TMainSession;
class TMainSettings;
class TMainTray;

// A status-bar panel that can be clicked and cuts its text with an ellipsis when too narrow.
class TStatusPanel : public QLabel {
    Q_OBJECT
public:
    explicit TStatusPanel(QWidget* parent = nullptr);
    void SetPanelText(const QString& text);
    QString PanelText() const { return FText; }
    // The panel's own hint, shown whether or not its text fits; without one a text cut off to
    // fit shows in full as the hint.
    void SetHint(const QString& hint);
    QSize minimumSizeHint() const override;

signals:
    void Clicked();
    void DoubleClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void Elide();
    QString FText;
    QString FHint;
    bool FAfterDoubleClick = false;
};

// The status bar's link to the site's home page: a panel that Tab reaches, that Enter and Space
// open (Click) and that assistive technology sees as a link named by its whole text; a click
// and a double click behave as the panel's.
class TStatusLink : public TStatusPanel {
    Q_OBJECT
public:
    explicit TStatusLink(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// The page-load gauge's state for one progress report of the browser.
struct TProgressShown {
    int Value = 1;
    QString Text;
};
TProgressShown ProgressFor(qint64 progress, qint64 progressMax);

// The window still draws at another scale than its screen's: Qt 6.4 on Wayland takes a new
// output scale of the screen a window is on only when the window is shown anew.
bool ScaleOutOfDate(qreal windowRatio, qreal screenRatio);

// The main window: the browser under the toolbar and the status bar. Its settings store, tray
// icon, notices and login are units of their own that it owns.
class Tfrmvstclientmain : public QMainWindow, public TSessionView {
    Q_OBJECT
public:
    explicit Tfrmvstclientmain(QWidget* parent = nullptr);
    ~Tfrmvstclientmain() override;

    // The window's creation step: caption, size, fields.
    void FormCreate();

    // The second start's activation: restore from the tray and bring to the front; the token is
    // the desktop's activation token of the second start (empty when it had none).
    void ActivateFromSecondStart(const QString& activationToken = QString());
    // Where windows cannot be placed (Wayland): the window is shown anew, and the token asks the
    // compositor for the focus only once the window is on the screen again (its first paint):
    // a compositor refuses to activate a surface that is not mapped.
    void ShowAnewAndActivate(const QString& activationToken);
    // The orderly end (exit button, tray menu, session end, termination signals).
    void ExitProgram();

    TMainTray& Tray() const { return *FTray; }
    TMainNotices& Notices() const { return *FNotices; }
    TMainSession& Session() const { return *FSession; }
    TMainSettings& Settings() const { return *FSettings; }
    const TacAutoUpgrader& Upgrader() const { return *acAutoUpgrader1; }
    // 1 once a close request ends the program instead of hiding the window.
    int CanExit() const { return FCanExit; }

    // Browser commands.
    void Navigate(const QString& url) override;
    // Makes the browser (its profile, page and view) where it is not made yet.
    void EnsureBrowser() override;

    // Status-bar panels.
    void SetUserNamePanel(const QString& text) override;
    void SetLoginStatePanel(const QString& text) override;
    QString LoginStatePanel() const;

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

    void CreateUpgrader();
    void ReleaseWhileHidden();

    int FCanExit = 0;
    std::unique_ptr<TMainSettings> FSettings;
    TacAutoUpgrader* acAutoUpgrader1 = nullptr;
    // The controls, found by these names (findChild) from outside.
    QToolBar* bsSkinToolBar1 = nullptr;
    QToolButton* btchongzhi = nullptr;
    QFrame* bsSkinPanel2 = nullptr;
    QWebEngineView* WebBrowser1 = nullptr;
    QStatusBar* bsSkinStatusBar1 = nullptr;
    TStatusPanel* lbusername = nullptr;
    TStatusPanel* lbloginstate = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    TStatusLink* lblinkvst = nullptr;
    TMainTray* FTray = nullptr;
    std::unique_ptr<TMainNotices> FNotices;
    std::unique_ptr<TMainSession> FSession;
    QWebEngineProfile* FProfile = nullptr;
    TBrowserPage* FPage = nullptr;
    TBrowserDownloads* FDownloads = nullptr;
    TDownloadShelf* FDownloadShelf = nullptr;
    QTimer* FReleaseTimer = nullptr;
    // Watches the screen the window is on for a new scale (Wayland).
    void WatchScreenScale();
    void FollowScreenScale();
    QMetaObject::Connection FScreenChange, FScreenGeometry;
};
