#include "app/VstClientMain.h"

#include "VostrelConfig.h"
#include "app/BrowserDownloads.h"
#include "app/BrowserPage.h"
#include "app/BrowserPermissions.h"
#include "app/BrowserTools.h"
#include "app/DownloadShelf.h"
#include "app/Look.h"
#include "app/MainNotices.h"
#include "app/MainSession.h"
#include "app/MainSettings.h"
#include "app/MainTray.h"
#include "app/StartupTrace.h"
#include "app/UnitAbout.h"
#include "app/UnitSysSet.h"
#include "app/UpgradeWindows.h"
#include "platform/desktop/ShellUtils.h"
#include "platform/http/HttpExchange.h"
#include "platform/http/ModalWait.h"
#include "platform/qt/FirstPaint.h"
#include "platform/qt/HtmlPopup.h"
#include "platform/qt/LinkLabel.h"
#include "platform/qt/WaitInputHold.h"
#include "platform/update/AutoUpgrader.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmapCache>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

QString ClientUrl(const char* path) {
    return QStringLiteral("http://") + QString::fromUtf8(VOSTREL_CLIENT_HOST) + QLatin1String(path);
}

} // namespace

// ---------------------------------------------------------------------------------------------

TStatusPanel::TStatusPanel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

void TStatusPanel::SetPanelText(const QString& text) {
    FText = text;
    Elide();
}

QSize TStatusPanel::minimumSizeHint() const {
    return QSize(10, QLabel::minimumSizeHint().height());
}

void TStatusPanel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void TStatusPanel::Elide() {
    const int room = contentsRect().width() - 2 * margin() - 2;
    const QString shown = fontMetrics().elidedText(FText, Qt::ElideRight, room > 0 ? room : 0);
    setText(shown);
    setToolTip(!FHint.isEmpty() ? FHint : shown != FText ? FText : QString());
}

void TStatusPanel::SetHint(const QString& hint) {
    FHint = hint;
    Elide();
}

// A double click gives one click and one double click, as on the desktop the program came from:
// the release that ends a double click is no click of its own.
void TStatusPanel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (FAfterDoubleClick) {
        FAfterDoubleClick = false;
        return;
    }
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
}

void TStatusPanel::mouseDoubleClickEvent(QMouseEvent* event) {
    QLabel::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) {
        FAfterDoubleClick = true;
        emit DoubleClicked();
    }
}

TStatusLink::TStatusLink(QWidget* parent) : TStatusPanel(parent) {
    TLinkLabel::SeeAsLink("TStatusLink");
    // Tab reaches it; a click opens it without taking the focus from the page.
    setFocusPolicy(Qt::TabFocus);
}

void TStatusLink::keyPressEvent(QKeyEvent* event) {
    if (TLinkLabel::OpensLink(*event)) {
        event->accept();
        emit Clicked();
        return;
    }
    TStatusPanel::keyPressEvent(event);
}

void TStatusLink::paintEvent(QPaintEvent* event) {
    if (!hasFocus()) {
        TStatusPanel::paintEvent(event);
        return;
    }
    const QRect frame = TLinkLabel::FocusFrame(*this);
    TLinkLabel::PaintFocusGround(*this, frame);
    TStatusPanel::paintEvent(event);
    TLinkLabel::PaintFocusFrame(*this, frame);
}

void TStatusLink::focusInEvent(QFocusEvent* event) {
    TStatusPanel::focusInEvent(event);
    update();
}

void TStatusLink::focusOutEvent(QFocusEvent* event) {
    TStatusPanel::focusOutEvent(event);
    update();
}

TProgressShown ProgressFor(qint64 progress, qint64 progressMax) {
    TProgressShown shown;
    if (progress >= 1 && progressMax >= 2) {
        shown.Text = QStringLiteral("加载中...");
        shown.Value = static_cast<int>(progress * 100 / progressMax);
    }
    return shown;
}

// ---------------------------------------------------------------------------------------------

Tfrmvstclientmain::Tfrmvstclientmain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmvstclientmain"));
    setWindowIcon(VostrelAppIcon());
    FSettings = std::make_unique<TMainSettings>();
    StartupMark("settings loaded");

    BuildToolBar();
    BuildBrowserPanel();
    StartupMark("toolbar");
    BuildStatusBar();
    StartupMark("status bar");
    FTray = new TMainTray(*this);
    connect(FTray, &TMainTray::ExitRequested, this, &Tfrmvstclientmain::ExitProgram);
    FNotices = std::make_unique<TMainNotices>([this] { return FSession->UserName(); });
    FNotices->SetBalloonArea([this] { return FTray->ShownBalloonGeometry(); });
    FSession = std::make_unique<TMainSession>(*this, *FTray, *FNotices, *FSettings);
    StartupMark("tray and pop-up");
    qApp->installEventFilter(this);
    CreateUpgrader();
    FReleaseTimer = new QTimer(this);
    FReleaseTimer->setSingleShot(true);
    // A window that comes straight back keeps its caches.
    FReleaseTimer->setInterval(10000);
    connect(FReleaseTimer, &QTimer::timeout, this, &Tfrmvstclientmain::ReleaseWhileHidden);
}

Tfrmvstclientmain::~Tfrmvstclientmain() {
    qApp->removeEventFilter(this);
    FNotices.reset();
    // Pages go before their profile: first the separate windows, then our own page.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<TBrowserWindow*>(widget))
            delete window;
    delete WebBrowser1;
    WebBrowser1 = nullptr;
    delete FPage;
    FPage = nullptr;
    // Downloads still running stop with the profile and leave no partial file.
    delete FDownloads;
    FDownloads = nullptr;
    delete FProfile;
    FProfile = nullptr;
    FSession.reset();
    // Closing the store writes config.ini.
    FSettings.reset();
}

void Tfrmvstclientmain::CreateUpgrader() {
    acAutoUpgrader1 = new TacAutoUpgrader(this);
    acAutoUpgrader1->setObjectName(QStringLiteral("acAutoUpgrader1"));
    acAutoUpgrader1->SetAutoCheck(true);
    acAutoUpgrader1->SetAutoCheckDelay(5000);
    acAutoUpgrader1->SetInfoFileURL(
        QUrl(SitePageUrl(QStringLiteral("/virurur/version/vstclient.inf"))));
    // The installed version is the executable's own file version.
    acAutoUpgrader1->SetVersionNumber(GetAppVersionText());
    acAutoUpgrader1->SetRestartParams(QStringLiteral("/silent"));
    acAutoUpgrader1->SetShowMessages({mAskUpgrade});
    acAutoUpgrader1->SetPublicKey(QByteArray(VOSTREL_UPDATE_PUBLIC_KEY));
    acAutoUpgrader1->OnEndUpgrade = [this](QObject* sender, bool& restartImmediately) {
        acAutoUpgrader1EndUpgrade(sender, restartImmediately);
    };
    // A package install is updated by the system's package updater: the learner is not asked,
    // but the session's log says what is on its way.
    connect(acAutoUpgrader1, &TacAutoUpgrader::Refused, this,
            [](TacAutoUpgrader::TRefusal reason, const QString& detail) {
                if (reason == TacAutoUpgrader::urPackageUpdates)
                    qInfo("vostrel: version %s is out; this copy came from a system package, so "
                          "the system's package updater (apt) installs it",
                          qPrintable(detail));
            });
    new TUpgradeWindows(acAutoUpgrader1, this);
    acAutoUpgrader1->Loaded();
}

void Tfrmvstclientmain::acAutoUpgrader1EndUpgrade(QObject* /*sender*/,
                                                  bool& /*restartImmediately*/) {
    // From now on a close request ends the program instead of hiding it.
    FCanExit = 1;
}

QToolButton* Tfrmvstclientmain::AddButton(const char* name, const QString& caption,
                                          const QString& hint, int image,
                                          void (Tfrmvstclientmain::*handler)()) {
    auto* button = new QToolButton(bsSkinToolBar1);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    button->setToolTip(hint);
    button->setIcon(ToolbarImage(image));
    button->setIconSize(QSize(24, 24));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this, handler);
    bsSkinToolBar1->addWidget(button);
    return button;
}

void Tfrmvstclientmain::BuildToolBar() {
    bsSkinToolBar1 = new QToolBar(this);
    bsSkinToolBar1->setObjectName(QStringLiteral("bsSkinToolBar1"));
    bsSkinToolBar1->setMovable(false);
    bsSkinToolBar1->setFloatable(false);
    bsSkinToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    bsSkinToolBar1->setFixedHeight(41);
    bsSkinToolBar1->setIconSize(QSize(24, 24));
    addToolBar(Qt::TopToolBarArea, bsSkinToolBar1);

    AddButton("btgoback", QStringLiteral("后退"), {}, 9, &Tfrmvstclientmain::btgobackClick);
    AddButton("btstudy", QStringLiteral("我的课程"), QStringLiteral("进入我的课程栏目"), 1,
              &Tfrmvstclientmain::btstudyClick);
    AddButton("btmyvst", QStringLiteral("我的Vostrel网"), {}, 0, &Tfrmvstclientmain::btmyvstClick);
    AddButton("btbuyjc", QStringLiteral("购买教材"), {}, 2, &Tfrmvstclientmain::btbuyjcClick);
    AddButton("btbuykc", QStringLiteral("购买课程"), {}, 3, &Tfrmvstclientmain::btbuykcClick);
    AddButton("bttuijian", QStringLiteral("推荐有礼"), {}, 4, &Tfrmvstclientmain::bttuijianClick);
    btchongzhi = AddButton("btchongzhi", QStringLiteral("充值"), QStringLiteral("充值"), 4,
                           &Tfrmvstclientmain::btchongzhiClick);
    // The top-up button is part of the toolbar but never shown.
    for (QAction* action : bsSkinToolBar1->actions())
        if (bsSkinToolBar1->widgetForAction(action) == btchongzhi)
            action->setVisible(false);
    bsSkinToolBar1->addSeparator();
    AddButton("btnsysset", QStringLiteral("设置"), QStringLiteral("设置系统属性"), 5,
              &Tfrmvstclientmain::btnsyssetClick);
    AddButton("btabout", QStringLiteral("关于"), QStringLiteral("关于"), 6,
              &Tfrmvstclientmain::btaboutClick);
    bsSkinToolBar1->addSeparator();
    AddButton("btrelogin", QStringLiteral("重新登录"), QStringLiteral("重新登录"), 7,
              &Tfrmvstclientmain::btreloginClick);
    bsSkinToolBar1->addSeparator();
    // The learner can end the program also while a request waits.
    TWaitInputHold::LetThrough(AddButton("btexit", QStringLiteral("退出"),
                                         QStringLiteral("退出系统"), 8,
                                         &Tfrmvstclientmain::btexitClick));
}

void Tfrmvstclientmain::BuildBrowserPanel() {
    bsSkinPanel2 = new QFrame(this);
    bsSkinPanel2->setObjectName(QStringLiteral("bsSkinPanel2"));
    bsSkinPanel2->setFrameShape(QFrame::Panel);
    bsSkinPanel2->setFrameShadow(QFrame::Sunken);
    auto* layout = new QVBoxLayout(bsSkinPanel2);
    layout->setContentsMargins(1, 1, 1, 1);
    setCentralWidget(bsSkinPanel2);
}

// Starting the web engine costs more than the rest of the start-up together, and nothing of it
// shows before the login: it starts when the browser is first needed, or once the login dialog
// is complete (app/BrowserStart.h).
void Tfrmvstclientmain::EnsureBrowser() {
    if (WebBrowser1)
        return;
    // A named profile on disk, so the site's cookies survive restarts.
    const QString data = UserDataFolder();
    const QString cache = UserCacheFolder();
    // The pages go through the desktop's proxy, as the program's own requests do.
    UseDesktopProxy();
    // The engine starts with the first profile, with the switches put in place before the
    // application existed (AddOwnWebEngineSwitches).
    FProfile = new QWebEngineProfile(QStringLiteral("vostrel"));
    FProfile->setPersistentStoragePath(data + QStringLiteral("/vostrel/browser"));
    FProfile->setCachePath(cache + QStringLiteral("/vostrel/browser"));
    FProfile->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    EnableBrowserFeatures(FProfile->settings());
    // The pages' requests for permissions are asked; their notifications and the downloads'
    // ends come as notices of the tray.
    const TClickableNotice notice = [this](const QString& title, const QString& text,
                                           std::function<void()> clicked) {
        FTray->ShowClickableNotice(title, text, std::move(clicked));
    };
    new TBrowserPermissions(FProfile, notice);

    WebBrowser1 = new QWebEngineView(bsSkinPanel2);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setContextMenuPolicy(Qt::NoContextMenu);
    FPage = new TBrowserPage(FProfile);
    WebBrowser1->setPage(FPage);
    bsSkinPanel2->layout()->addWidget(WebBrowser1);
    // The downloads' shelf under the page, shown while there are downloads to show.
    FDownloadShelf = new TDownloadShelf(bsSkinPanel2);
    bsSkinPanel2->layout()->addWidget(FDownloadShelf);
    FDownloads = new TBrowserDownloads(FProfile, FDownloadShelf, notice, this);
    new TBrowserTools(WebBrowser1, static_cast<QBoxLayout*>(bsSkinPanel2->layout()));

    connect(FPage, &QWebEnginePage::loadProgress, this,
            [this](int progress) { WebBrowser1ProgressChange(progress, 100); });
    connect(FPage, &QWebEnginePage::loadFinished, this, [this](bool) {
        StartupMark("page loaded");
        WebBrowser1ProgressChange(0, 0);
        // A page loaded while hidden (the hidden start, a re-login) leaves its garbage too.
        if (!isVisible())
            FReleaseTimer->start();
    });
    connect(FPage, &TBrowserPage::NewWindowOpened, this, &Tfrmvstclientmain::WebBrowser1NewWindow2);
    StartupMark("browser");
}

void Tfrmvstclientmain::BuildStatusBar() {
    bsSkinStatusBar1 = new QStatusBar(this);
    bsSkinStatusBar1->setObjectName(QStringLiteral("bsSkinStatusBar1"));
    bsSkinStatusBar1->setSizeGripEnabled(true);
    bsSkinStatusBar1->setFixedHeight(21);
    setStatusBar(bsSkinStatusBar1);

    auto* account = new QWidget(bsSkinStatusBar1);
    account->setFixedWidth(159);
    auto* accountLayout = new QHBoxLayout(account);
    accountLayout->setContentsMargins(0, 0, 0, 0);
    accountLayout->setSpacing(2);
    auto* picture = new QLabel(account);
    picture->setPixmap(ToolbarImage(0).pixmap(14, 14));
    picture->setStyleSheet(QStringLiteral("border: none;"));
    lbusername = new TStatusPanel(account);
    lbusername->setObjectName(QStringLiteral("lbusername"));
    lbusername->SetPanelText(QStringLiteral("账号："));
    accountLayout->addWidget(picture);
    accountLayout->addWidget(lbusername, 1);
    bsSkinStatusBar1->addWidget(account);

    lbloginstate = new TStatusPanel(bsSkinStatusBar1);
    lbloginstate->setObjectName(QStringLiteral("lbloginstate"));
    lbloginstate->setFixedWidth(135);
    lbloginstate->SetPanelText(QStringLiteral("登录状态"));
    bsSkinStatusBar1->addWidget(lbloginstate);

    ProgressBar1 = new QProgressBar(bsSkinStatusBar1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setFixedWidth(189);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(1);
    ProgressBar1->setTextVisible(false);
    bsSkinStatusBar1->addWidget(ProgressBar1);

    lblinkvst = new TStatusLink(bsSkinStatusBar1);
    lblinkvst->setObjectName(QStringLiteral("lblinkvst"));
    lblinkvst->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblinkvst->SetPanelText(QStringLiteral("打开Vostrel网主页"));
    // Named by its whole text, also when the panel shows it cut.
    lblinkvst->setAccessibleName(lblinkvst->PanelText());
    lblinkvst->SetHint(QStringLiteral("进入Vostrel网官方主页"));
    lblinkvst->setCursor(Qt::PointingHandCursor);
    bsSkinStatusBar1->addWidget(lblinkvst, 1);
    connect(lblinkvst, &TStatusPanel::Clicked, this, &Tfrmvstclientmain::lblinkvstClick);
    connect(lblinkvst, &TStatusPanel::DoubleClicked, this, &Tfrmvstclientmain::lblinkvstDblClick);
}

void Tfrmvstclientmain::FormCreate() {
    setWindowTitle(QStringLiteral("Vostrel V") + GetAppVersionText());
    // Sized and centred on the part of the screen the desktop's panels leave free. The client
    // area is placed, not the frame: Qt's frame-inclusive move is applied twice by some window
    // managers (openbox), which pushes the frame under a bottom panel.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        QRect client(0, 0, area.width() - 30, area.height() - 70);
        client.moveCenter(area.center());
        setGeometry(client);
    }
    FCanExit = 0;
    FNotices->CreateStoreModel();
}

void Tfrmvstclientmain::ActivateFromSecondStart(const QString& activationToken) {
    if (!WindowsCanBePlaced()) {
        ShowAnewAndActivate(activationToken);
        return;
    }
    FTray->RestoreFromTray();
    FTray->BringToFront();
}

void Tfrmvstclientmain::ShowAnewAndActivate(const QString& activationToken) {
    // On Wayland the compositor decides who gets the focus; the later start's token asks it for
    // us (Qt hands it over when the window asks to be activated). Whether the compositor has
    // minimised the window the program cannot tell nor undo there, so the window is shown anew,
    // which maps it again; the token goes once that has happened.
    hide();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    FTray->RestoreFromTray();
    AfterFirstPaint(this, this, [this, activationToken] {
        if (!activationToken.isEmpty())
            qputenv("XDG_ACTIVATION_TOKEN", activationToken.toLatin1());
        FTray->BringToFront();
    });
}

void Tfrmvstclientmain::ExitProgram() {
    FCanExit = 1;
    close();
}

void Tfrmvstclientmain::Navigate(const QString& url) {
    EnsureBrowser();
    WebBrowser1->setUrl(QUrl(url));
}

void Tfrmvstclientmain::SetUserNamePanel(const QString& text) {
    lbusername->SetPanelText(text);
}

void Tfrmvstclientmain::SetLoginStatePanel(const QString& text) {
    lbloginstate->SetPanelText(text);
}

QString Tfrmvstclientmain::LoginStatePanel() const {
    return lbloginstate->PanelText();
}

void Tfrmvstclientmain::btgobackClick() {
    EnsureBrowser();
    WebBrowser1->back();
}
void Tfrmvstclientmain::btstudyClick() {
    Navigate(SitePageUrl(QStringLiteral("/member/study_course.aspx?MenuIndex=1")));
}
void Tfrmvstclientmain::btmyvstClick() {
    Navigate(SitePageUrl(QStringLiteral("/member/index.aspx")));
}
void Tfrmvstclientmain::btbuyjcClick() {
    Navigate(SitePageUrl(QStringLiteral("/book/index.aspx")));
}
void Tfrmvstclientmain::btbuykcClick() {
    Navigate(ClientUrl("/buy/index.html"));
}
void Tfrmvstclientmain::bttuijianClick() {
    Navigate(SitePageUrl(QStringLiteral("/member/friends.aspx")));
}
void Tfrmvstclientmain::btchongzhiClick() {
    Navigate(SitePageUrl(QStringLiteral("/member/voucherol.aspx?MenuIndex=2")));
}

void Tfrmvstclientmain::btnsyssetClick() {
    ShowSysSetDialog(&FSettings->Storage());
}

void Tfrmvstclientmain::btaboutClick() {
    ShowAboutDialog();
}

void Tfrmvstclientmain::btreloginClick() {
    Navigate(LogoutPageUrl());
    FSession->ShowLoginDialog();
}

void Tfrmvstclientmain::btexitClick() {
    ExitProgram();
}

void Tfrmvstclientmain::lblinkvstClick() {
    ShellOpen(SitePageUrl(QStringLiteral("/")));
}
void Tfrmvstclientmain::lblinkvstDblClick() {
    ShellOpen(SitePageUrl(QStringLiteral("/")));
}

void Tfrmvstclientmain::WebBrowser1ProgressChange(qint64 progress, qint64 progressMax) {
    const TProgressShown shown = ProgressFor(progress, progressMax);
    ProgressBar1->setFormat(shown.Text);
    ProgressBar1->setTextVisible(!shown.Text.isEmpty());
    ProgressBar1->setValue(shown.Value);
}

void Tfrmvstclientmain::WebBrowser1NewWindow2() {
    if (isVisible())
        setFocus();
}

bool Tfrmvstclientmain::FormCloseQuery() {
    if (FCanExit == 1)
        return true;
    FTray->MinimizeToTray();
    return false;
}

void Tfrmvstclientmain::FormClose() {
    FTray->Remove();
    // The main window's close ends the message loop and with it the program; a request still
    // waiting ends with it.
    TModalWait::EndAll();
    QCoreApplication::quit();
}

void Tfrmvstclientmain::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void Tfrmvstclientmain::showEvent(QShowEvent* event) {
    FReleaseTimer->stop();
    EnsureBrowser();
    QMainWindow::showEvent(event);
    WatchScreenScale();
}

bool ScaleOutOfDate(qreal windowRatio, qreal screenRatio) {
    return windowRatio > 0 && screenRatio > 0 && !qFuzzyCompare(windowRatio, screenRatio);
}

// A new output scale reaches the screen (its logical geometry changes with it) but not the
// window on it, which would go on drawing its page and text at the old scale, scaled up.
void Tfrmvstclientmain::WatchScreenScale() {
    if (WindowsCanBePlaced() || !windowHandle() || FScreenChange)
        return;
    const auto watchGeometry = [this](QScreen* screen) {
        disconnect(FScreenGeometry);
        FScreenGeometry = screen ? connect(screen, &QScreen::geometryChanged, this,
                                           &Tfrmvstclientmain::FollowScreenScale)
                                 : QMetaObject::Connection();
    };
    FScreenChange = connect(windowHandle(), &QWindow::screenChanged, this,
                            [this, watchGeometry](QScreen* screen) {
                                watchGeometry(screen);
                                FollowScreenScale();
                            });
    watchGeometry(windowHandle()->screen());
}

void Tfrmvstclientmain::FollowScreenScale() {
    QWindow* window = windowHandle();
    if (!window || !isVisible() || !window->screen() ||
        !ScaleOutOfDate(window->devicePixelRatio(), window->screen()->devicePixelRatio()))
        return;
    // Shown anew, the window takes its screen's scale and everything is drawn again at it.
    hide();
    show();
}

void Tfrmvstclientmain::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (!isVisible())
        FReleaseTimer->start();
}

// Hidden in the tray, the program gives back what it rebuilds unseen: cached pictures and the
// heap pages freed since the window was shown. The page itself stays as it is (its scroll
// position, its scripts, its session): freezing it would stop the site's own keep-alive.
void Tfrmvstclientmain::ReleaseWhileHidden() {
    if (isVisible())
        return;
    QPixmapCache::clear();
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    StartupMark("released while hidden");
}

void Tfrmvstclientmain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Minimising sends the window to the tray.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && FTray)
        FTray->WindowMinimized();
}

// The browser never sees the right button, so it shows no context menu of its own.
bool Tfrmvstclientmain::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::RightButton || !WebBrowser1)
            break;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && (widget == WebBrowser1 || WebBrowser1->isAncestorOf(widget)))
            return true;
        break;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}
