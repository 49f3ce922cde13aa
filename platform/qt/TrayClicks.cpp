/*
 * A state machine on one single-shot timer: a first click starts the wait, and either a second
 * report or the timeout decides what is emitted.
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
    case TState::Idle:
        FState = TState::Waiting;
        FAt = at;
        FTimer.start(Interval());
        break;
    case TState::Waiting:
        DoubleClick();
        break;
    case TState::AfterDouble:
        break; // the second click's own report, or a third click: part of the double click
    }
}

void TTrayClicks::DoubleClick() {
    if (FState == TState::AfterDouble)
        return;
    FState = TState::AfterDouble;
    // Counts the interval anew from the double click; further clicks do not extend it.
    FTimer.start(Interval());
    emit DoubleClicked();
}

void TTrayClicks::Elapsed() {
    const TState was = FState;
    // Back to idle before the signal, so that a slot calling Click starts a new wait.
    FState = TState::Idle;
    if (was == TState::Waiting)
        emit SingleClicked(FAt);
}
