#pragma once

#include "notices/Notice.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class Tdm;

class TAccurateTimer;
class TDataModuleNoticeSource;
class TDesktopNotices;
class THtmlPopup;
class TNoticeCheck;
class TSQLModel;
class TSeenNoticeStore;

// What the desktop's notification service shows of a notice: the pop-up's title and content as
// plain text, and as its action the link the pop-up's link line offers (empty: no action).
struct TDesktopNotice {
    QString Title;
    QString Body;
    QString ActionLabel;
    QString Link;
};
TDesktopNotice DesktopNoticeOf(const TNotice& notice);

// Hands a link of a notice to the desktop's default handler when it is a web address; anything
// else (the pop-up's close link among them) opens nothing. True when it was handed over.
bool OpenNoticeLink(const QString& href);

// The notices of the main window: the local seen-notice store, the check that `timer1` runs every
// five minutes and after each login, and the pop-up `HTMLPopup1` that shows a new notice (or the
// desktop's notification service where the pop-up cannot be placed).
class TMainNotices : public QObject {
    Q_OBJECT
public:
    // currentUser gives the user name of the current login (empty before the first one). The
    // timer runs from here on.
    explicit TMainNotices(std::function<QString()> currentUser);
    ~TMainNotices() override;

    // The window's creation step: the local store's model.
    void CreateStoreModel();
    // Opens the local seen-notice store beside the executable and creates its missing tables;
    // false with the reason when that fails. The notice check asks `dataModule` (the program's,
    // owned by its window set); without one there is no check.
    bool OpenLocalStore(Tdm* dataModule, QString& error);

    // The notice check: a new notice is recorded and rolls up in the pop-up.
    void CheckClientEvent();
    // The check of a login, once the login has completed (a request in progress finishes first,
    // as it would on a blocked thread).
    void QueueClientEventCheck();
    // Shows a notice: in the pop-up, or where windows cannot be placed (native Wayland) through
    // the desktop's notification service. It is recorded as shown once it can be seen.
    void ShowEventPopup(const TNotice& notice);
    // The pop-up itself, in the corner of the work area.
    void RollUpEventPopup(const TNotice& notice);
    // The notice through the desktop's notification service.
    void ShowDesktopNotice(const TNotice& notice);
    // Where a balloon of the tray is shown now (empty when none is): the pop-up keeps clear of it.
    void SetBalloonArea(std::function<QRect()> shownBalloon);

    THtmlPopup& Popup() const { return *HTMLPopup1; }
    TDesktopNotices& DesktopNotices() const { return *FDesktopNotices; }

    // Handlers.
    void timer1Timer();
    void HTMLPopup1AnchorClick(QObject* sender, const QString& href);

private:
    void BuildPopup();

    std::function<QString()> FCurrentUser;
    // The notice shown last: the desktop notice's action and the pop-up, should the service
    // refuse, take it from here.
    TNotice FShown;
    std::unique_ptr<TSQLModel> FModel;
    std::unique_ptr<TSeenNoticeStore> FStore;
    std::unique_ptr<TDataModuleNoticeSource> FNoticeSource;
    std::unique_ptr<TNoticeCheck> FNoticeCheck;
    TAccurateTimer* timer1 = nullptr;
    std::unique_ptr<THtmlPopup> HTMLPopup1;
    TDesktopNotices* FDesktopNotices = nullptr;
    std::function<QRect()> FShownBalloon;
};
