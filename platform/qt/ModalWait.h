#pragma once

#include <QObject>

#include <functional>

// The program's requests run as if they blocked the GUI thread (the windows keep painting, but no
// user input and no timer tick of ours is handled until they end). TModalWait marks that time;
// timers ask IsActive() and run ticks that fell due right after Finished().
class TModalWait : public QObject {
    Q_OBJECT
public:
    static TModalWait& Instance();
    static bool IsActive() { return Instance().FDepth > 0; }

    // RAII marker for one wait; waits may nest.
    class TScope {
    public:
        TScope();
        ~TScope();
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;
    };

signals:
    // The outermost wait has ended.
    void Finished();

private:
    TModalWait() = default;
    int FDepth = 0;
};

// Runs work now, or once the program's current request has ended, as it would after a blocked
// thread; dropped when context is gone by then.
void RunAfterModalWait(QObject* context, std::function<void()> work);
