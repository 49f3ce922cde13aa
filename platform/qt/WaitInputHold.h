#pragma once

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QEvent;
class QWidget;

// While a request of the program's waits (TModalWait), the learner's keys, clicks and wheel turns
// are held here and delivered, in order, once the outermost wait has ended, as after a blocked
// thread; only clicks on the controls let through (the exit buttons) and pointer input of the
// windows let through (the tray icon and its menu, whose 退出 ends the program) count at once, so
// that the learner can always end the program. The controls let through also take clicks while a
// window-modal dialog of a page (print, upload) blocks their window (on X11). The program keeps one
// for as long as its windows live.
class TWaitInputHold : public QObject {
    Q_OBJECT
public:
    TWaitInputHold();
    ~TWaitInputHold() override;
    TWaitInputHold(const TWaitInputHold&) = delete;
    TWaitInputHold& operator=(const TWaitInputHold&) = delete;

    // Clicks on control count while a request waits.
    static void LetThrough(QWidget* control);
    // Every click and pointer move of a top-level window counts while a request waits: a menu
    // that must work then. The tray icon's own window is let through always.
    static void LetThroughWindow(QWidget* window);

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    struct THeldInput {
        QPointer<QObject> Receiver;
        std::function<std::unique_ptr<QEvent>()> Make;
    };

    void Begin();
    void End();
    bool Hold(QObject* receiver, const QEvent* event);
    void Replay();

    class TBlockedClicks;
    std::unique_ptr<TBlockedClicks> FBlockedClicks;
    bool FLetThroughPress = false; // a press on a control let through, its release to come
    std::vector<THeldInput> FHeld;
    std::deque<THeldInput> FReplay; // released, in order, one at a time
};
