#include "app/MainTray.h"

#include "app/Look.h"
#include "platform/qt/DesktopNotices.h"
#include "platform/qt/HtmlPopup.h"
#include "platform/qt/TrayClicks.h"
#include "platform/qt/TrayHostWatch.h"
#include "platform/qt/WaitInputHold.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

TTrayMenuPlace TrayMenuPlaceForClick(bool windowsCanBePlaced) {
    return windowsCanBePlaced ? TTrayMenuPlace::tmAtClick : TTrayMenuPlace::tmHostMenu;
}

TMainTray::TMainTray(QWidget& window) : QObject(&window), FWindow(window) {
    setObjectName(QStringLiteral("MainTray"));
    bsSkinPopupMenu1 = new QMenu(&window);
    bsSkinPopupMenu1->setObjectName(QStringLiteral("bsSkinPopupMenu1"));
    QAction* n1 = bsSkinPopupMenu1->addAction(QStringLiteral("显示主窗口"));
    n1->setObjectName(QStringLiteral("N1"));
    QAction* n2 = bsSkinPopupMenu1->addAction(QStringLiteral("退出"));
    n2->setObjectName(QStringLiteral("N2"));
    connect(n1, &QAction::triggered, this, &TMainTray::N1Click);
    connect(n2, &QAction::triggered, this, &TMainTray::N2Click);
    // Its 退出 ends the program also while a request waits.
    TWaitInputHold::LetThroughWindow(bsSkinPopupMenu1);

    FClicks = new TTrayClicks(this);
    // The menu opens with the left button as with the right one, once no second click came.
    connect(FClicks, &TTrayClicks::SingleClicked, this, [this](QPoint at) {
        if (TrayMenuPlaceForClick(WindowsCanBePlaced()) == TTrayMenuPlace::tmAtClick)
            bsSkinPopupMenu1->popup(at);
    });
    connect(FClicks, &TTrayClicks::DoubleClicked, this, &TMainTray::RestoreFromTray);

    // Qt settles the icon's kind (StatusNotifierItem or XEmbed) when the icon is made, by the
    // host there is then: so it is made once a host is there, now or when one comes.
    FHostWatch = new TTrayHostWatch(this);
    if (FHostWatch->HostPresent())
        MakeIcon();
    else
        connect(FHostWatch, &TTrayHostWatch::HostAppeared, this, &TMainTray::MakeIcon);
}

void TMainTray::MakeIcon() {
    if (TrayIcon1)
        return;
    TrayIcon1 = new QSystemTrayIcon(Image(), this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setToolTip(Hint());
    TrayIcon1->setContextMenu(bsSkinPopupMenu1);
    connect(TrayIcon1, &QSystemTrayIcon::messageClicked, this, [this] {
        if (FBalloonClicked)
            FBalloonClicked();
    });
    connect(TrayIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { TrayIcon1Activated(reason); });
    if (!FRemoved)
        TrayIcon1->show();
}

QString TMainTray::Hint() {
    return QStringLiteral("双击显示主窗口\r\n【Vostrel】");
}

QIcon TMainTray::Image() {
    return VostrelAppIcon();
}

bool TMainTray::Shown() const {
    return TrayIcon1 && TrayIcon1->isVisible() && FHostWatch->HostPresent();
}

void TMainTray::MinimizeToTray() {
    if (Shown()) {
        FWindow.hide();
        return;
    }
    // Without a tray the window minimises normally, so the learner can always get back.
    FWindow.showMinimized();
}

void TMainTray::RestoreFromTray() {
    // Leaving the minimised state and showing in one turn: the window is mapped and painted.
    FWindow.setWindowState(FWindow.windowState() & ~Qt::WindowMinimized);
    FWindow.show();
}

void TMainTray::BringToFront() {
    FWindow.raise();
    FWindow.activateWindow();
}

void TMainTray::WindowMinimized() {
    if (!Shown())
        return;
    // Hide once the state change is through. The minimised state stays until the way back:
    // on X11 leaving it maps the window, which hidden would stay black and dead on the screen.
    QTimer::singleShot(0, this, [this] {
        if (FWindow.isMinimized() && Shown())
            FWindow.hide();
    });
}

// On X11 trays the balloon is a window of our own near the icon, in the corner the pop-up takes;
// elsewhere the desktop's notification service shows it where it likes.
QRect TMainTray::ShownBalloonGeometry() const {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->inherits("QBalloonTip"))
            return widget->frameGeometry();
    return {};
}

void TMainTray::Remove() {
    FRemoved = true;
    if (TrayIcon1)
        TrayIcon1->hide();
}

void TMainTray::ShowBalloon(const QString& title, const QString& text, TBalloonKind kind) {
    QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::NoIcon;
    switch (kind) {
    case bkInformation:
        icon = QSystemTrayIcon::Information;
        break;
    case bkWarning:
        icon = QSystemTrayIcon::Warning;
        break;
    case bkError:
        icon = QSystemTrayIcon::Critical;
        break;
    case bkNone:
        break;
    }
    // Showing a balloon replaces the one still shown; it stays 10 s where the desktop lets it.
    // Without a tray there is no icon to show it at.
    if (!TrayIcon1)
        return;
    FBalloonClicked = nullptr;
    TrayIcon1->showMessage(title.left(63), text.left(255), icon, 10000);
}

void TMainTray::ShowClickableNotice(const QString& title, const QString& text,
                                    std::function<void()> clicked) {
    if (Shown()) {
        ShowBalloon(title, text, bkInformation);
        FBalloonClicked = std::move(clicked);
        return;
    }
    if (!FDesktopNotices) {
        FDesktopNotices = new TDesktopNotices(this);
        connect(FDesktopNotices, &TDesktopNotices::ActionInvoked, this, [this] {
            if (FDesktopNoticeClicked)
                FDesktopNoticeClicked();
            FDesktopNotices->Close();
        });
    }
    if (!FDesktopNotices->Available())
        return;
    FDesktopNoticeClicked = std::move(clicked);
    FDesktopNotices->Show(title, text, QStringLiteral("打开"));
}

void TMainTray::N1Click() {
    if (FWindow.isVisible() && !FWindow.isMinimized())
        return;
    RestoreFromTray();
    BringToFront();
}

void TMainTray::N2Click() {
    emit ExitRequested();
}

void TMainTray::TrayIcon1Activated(int reason) {
    if (reason == QSystemTrayIcon::DoubleClick)
        FClicks->DoubleClick();
    else if (reason == QSystemTrayIcon::Trigger)
        FClicks->Click(QCursor::pos());
}
