#pragma once

#include "account/Session.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <functional>

class QIcon;
class QMenu;
class QSystemTrayIcon;
class QWidget;
class TDesktopNotices;
class TTrayClicks;
class TTrayHostWatch;

// Where the tray menu goes after a single left click on the icon: our menu at the click where
// windows can be placed (X11), else none of ours: on Wayland the program knows neither where the
// icon is nor where the pointer is outside its own window, and a menu with no window of ours
// to hang from becomes a window of its own; there the host's own menu (its right click, from
// the menu the icon exports) is the menu.
enum class TTrayMenuPlace { tmAtClick, tmHostMenu };
TTrayMenuPlace TrayMenuPlaceForClick(bool windowsCanBePlaced);

// The main window's place in the notification area: the tray icon `TrayIcon1` with its hint and
// its menu `bsSkinPopupMenu1`, the balloons, and the window's way into the tray and back. The
// icon is made when a tray host is there (StatusNotifierItem or XEmbed), at once or when one
// comes later; until then the window minimises instead of hiding.
class TMainTray : public QObject {
    Q_OBJECT
public:
    // Shows the icon as soon as a tray host is there; the window is the one it hides and
    // restores.
    explicit TMainTray(QWidget& window);

    // True where the icon is really shown (a tray host is there to show it).
    bool Shown() const;
    // What the icon shows: its hint, picture and menu.
    static QString Hint();
    static QIcon Image();
    QMenu& Menu() const { return *bsSkinPopupMenu1; }
    // Hides the window to the tray where the tray is shown; otherwise minimises it.
    void MinimizeToTray();
    void RestoreFromTray();
    void BringToFront();
    // The window has just been minimised: it goes to the tray once the state change is through.
    void WindowMinimized();
    // The window's close: the icon leaves the notification area.
    void Remove();

    void ShowBalloon(const QString& title, const QString& text, TBalloonKind kind);
    // A notice the learner can click (a download's end, a page's notification): the icon's
    // balloon where the tray is shown, else the desktop's notification service; clicked runs on
    // a click of the notice shown last.
    void ShowClickableNotice(const QString& title, const QString& text,
                             std::function<void()> clicked);
    // Where a balloon of the icon is shown now; empty when none is, or the desktop shows it.
    QRect ShownBalloonGeometry() const;

    // The icon; none until a tray host was there.
    const QSystemTrayIcon* Icon() const { return TrayIcon1; }

    // Handlers of the menu and the icon.
    void N1Click();
    void N2Click();
    void TrayIcon1Activated(int reason);

signals:
    // The menu's exit item.
    void ExitRequested();

private:
    void MakeIcon();

    QWidget& FWindow;
    TTrayClicks* FClicks = nullptr;
    TTrayHostWatch* FHostWatch = nullptr;
    bool FRemoved = false;
    std::function<void()> FBalloonClicked;
    TDesktopNotices* FDesktopNotices = nullptr;
    std::function<void()> FDesktopNoticeClicked;
    QMenu* bsSkinPopupMenu1 = nullptr;
    QSystemTrayIcon* TrayIcon1 = nullptr;
};
