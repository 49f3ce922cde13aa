#pragma once

#include <QObject>
#include <QString>

class QDBusServiceWatcher;

// The desktop's notification service (org.freedesktop.Notifications on the session bus): a
// notice goes there as title, text and at most one action, and the service reports the click
// on the action. Used where the program cannot place a window of its own (native Wayland).
class TDesktopNotices : public QObject {
    Q_OBJECT
public:
    explicit TDesktopNotices(QObject* parent = nullptr);
    ~TDesktopNotices() override;

    // A notification service answers on the session bus now, or the bus starts one when asked.
    bool Available() const;

    // Asks the service to show a notice that stays until the learner closes it, replacing the
    // one this object showed last; the answer comes as Shown or Refused (the GUI thread does not
    // wait for it). The texts are plain and shown as they are: the service's capabilities
    // (GetCapabilities) say whether it reads markup ("body-markup"), and only then is the text
    // escaped. With actionLabel empty there is no action.
    void Show(const QString& title, const QString& text, const QString& actionLabel);
    // Closes the notice shown last, if it is still shown.
    void Close();
    uint ShownId() const { return FShownId; }
    // The body sent for a plain text, by whether the service reads markup.
    static QString PlainBody(const QString& text, bool serviceReadsMarkup);

    // The key of the one action Show offers.
    static constexpr char ActionKey[] = "default";

signals:
    // The service shows the notice (its id); or it refused, or did not answer in time.
    void Shown(uint id);
    void Refused();
    // The learner chose the action of the notice shown last.
    void ActionInvoked();
    // The notice shown last went away (closed by the learner, the service or Close).
    void Closed();

private slots:
    void OnActionInvoked(uint id, const QString& actionKey);
    void OnNotificationClosed(uint id, uint reason);

private:
    void Notify(const QString& title, const QString& body, const QString& actionLabel);

    uint FShownId = 0;
};
