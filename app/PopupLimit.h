#pragma once

#include <QtGlobal>

#include <deque>

// How many windows one document of a page may open: only from the learner's click (a page that
// opens windows as it loads opens none), and at most MaxWindows within WindowMs, so one click that
// a script turns into a burst opens a few windows, not dozens.
class TPopupLimit {
public:
    static constexpr int MaxWindows = 3;
    static constexpr qint64 WindowMs = 10000;

    // Whether a window asked for at `nowMs` (a steady clock) may open; counts it if so.
    bool Allow(bool userInitiated, qint64 nowMs);

private:
    std::deque<qint64> FOpened; // when the windows of the last WindowMs opened
};
