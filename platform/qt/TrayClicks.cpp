/*
 * Drives three states with one single-shot timer: a click or double click starts or restarts it,
 * and its expiry returns to idle, reporting a single click only from the waiting state.
 */
#include "platform/qt/TrayClicks.h"

#include <QGuiApplication>
#include <QStyleHints>

TTrayClicks::TTrayClicks(QObject* parent, int interval) : QObject(parent), FInterval(interval) {
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, &TTrayClicks::Elapsed);
}

int TTrayClicks::Interval() const {
    return FInterval > 0 ? FInterval : QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

void TTrayClicks::Click(QPoint at) {
    switch (FState) {
    case TState::tcIdle:
        FState = TState::tcWaiting;
        FAt = at;
        FTimer.start(Interval());
        break;
    case TState::tcWaiting:
        DoubleClick();
        break;
    case TState::tcAfterDouble:
        break; // the second click's own report, or a third click: part of the double click
    }
}

void TTrayClicks::DoubleClick() {
    if (FState == TState::tcAfterDouble)
        return;
    FState = TState::tcAfterDouble;
    // Restarts a timer still running from the first click, so later reports are swallowed for a
    // full interval from here.
    FTimer.start(Interval());
    emit DoubleClicked();
}

void TTrayClicks::Elapsed() {
    const TState was = FState;
    // Idle before the signal, so that a slot calling Click() starts a new wait.
    FState = TState::tcIdle;
    if (was == TState::tcWaiting)
        emit SingleClicked(FAt);
}
