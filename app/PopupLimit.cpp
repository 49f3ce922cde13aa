/*
 * Keeps a sliding window of opening times, oldest first; requests that are refused are never
 * recorded in it.
 */
#include "app/PopupLimit.h"

bool TPopupLimit::Allow(bool userInitiated, qint64 nowMs) {
    if (!userInitiated)
        return false;
    while (!FOpened.empty() && nowMs - FOpened.front() >= WindowMs)
        FOpened.pop_front();
    if (int(FOpened.size()) >= MaxWindows)
        return false;
    FOpened.push_back(nowMs);
    return true;
}
