#include "platform/qt/AccurateTimer.h"

#include "platform/http/ModalWait.h"

TAccurateTimer::TAccurateTimer(QObject* parent) : QObject(parent) {
    FTimer.setSingleShot(true);
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, &TAccurateTimer::Due);
    // Queued: a held tick runs once control is back in the event loop, as a posted tick would.
    connect(&TModalWait::Instance(), &TModalWait::Finished, this, &TAccurateTimer::RunHeld,
            Qt::QueuedConnection);
}

void TAccurateTimer::SetInterval(int ms) {
    if (ms < 1)
        ms = 1;
    if (ms == FInterval)
        return;
    FInterval = ms;
    if (FEnabled) {
        FNextDue = FClock.elapsed() + FInterval;
        Arm();
    }
}

void TAccurateTimer::SetEnabled(bool enabled) {
    if (enabled == FEnabled)
        return;
    FEnabled = enabled;
    FHeld = false;
    if (!enabled) {
        FTimer.stop();
        return;
    }
    FClock.start();
    FNextDue = FInterval;
    Arm();
}

void TAccurateTimer::Arm() {
    const qint64 wait = FNextDue - FClock.elapsed();
    FTimer.start(static_cast<int>(wait > 0 ? wait : 0));
}

void TAccurateTimer::Due() {
    if (!FEnabled)
        return;
    const qint64 now = FClock.elapsed();
    // Carry the remainder: the next tick is due one period after this one was due; periods that
    // passed entirely are skipped.
    FNextDue += FInterval;
    if (FNextDue <= now)
        FNextDue += ((now - FNextDue) / FInterval + 1) * FInterval;
    Arm();
    if (TModalWait::IsActive()) {
        FHeld = true;
        return;
    }
    emit Ticked();
}

void TAccurateTimer::RunHeld() {
    if (!FHeld || !FEnabled)
        return;
    FHeld = false;
    emit Ticked();
}
