#pragma once

#include <QObject>

#include <functional>

class QEventLoop;

// The program's requests run as if they blocked the GUI thread (the windows keep painting, but no
// user input and no timer tick of ours is handled until they end). TModalWait marks that time;
// timers ask IsActive() and run ticks that fell due right after Finished(). The learner's input
// of that time waits: in the window system's queue, or, where the program keeps a
// TWaitInputHold, in that hold, which lets the exit buttons through.
class TModalWait : public QObject {
    Q_OBJECT
public:
    static TModalWait& Instance();
    static bool IsActive() { return Instance().FDepth > 0; }

    // Runs loop as a wait of the program's (inside a TScope) until it quits or the program ends;
    // returns at once once the program has ended.
    static void Run(QEventLoop& loop);
    // The program ends: every wait in progress ends now, and none starts from now on.
    static void EndAll();
    static bool Ended() { return Instance().FEnded; }

    // RAII marker for one wait; waits may nest.
    class TScope {
    public:
        TScope();
        ~TScope();
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;
    };

signals:
    // The outermost wait begins.
    void Started();
    // The outermost wait has ended.
    void Finished();
    // EndAll() was called.
    void Ending();

private:
    friend class TWaitInputHold;
    TModalWait() = default;
    int FDepth = 0;
    bool FEnded = false;
    int FInputHolds = 0; // TWaitInputHold objects that take the input of a wait
};

// Runs work now, or once the program's current request has ended, as it would after a blocked
// thread; dropped when context is gone by then.
void RunAfterModalWait(QObject* context, std::function<void()> work);
