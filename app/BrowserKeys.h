#pragma once

#include <QKeySequence>
#include <QList>

// The keys of every browser window of the program, as a browser's app window has them.
enum TBrowserCommand {
    bcFind,
    bcFindNext,
    bcFindPrevious,
    bcZoomIn,
    bcZoomOut,
    bcZoomReset,
    bcReload,
    bcReloadBypassingCache,
    bcBack,
    bcForward,
    bcPrint,
};

struct TBrowserKey {
    TBrowserCommand Command;
    QList<QKeySequence> Keys;
};

// The whole table, one row a command.
const QList<TBrowserKey>& BrowserKeys();
// The command of a key, or false when the key is no browser key (the page gets it).
bool BrowserCommandFor(const QKeySequence& key, TBrowserCommand& command);

// The zoom steps of a browser (25 % to 500 %): the next one above or below the factor, which
// need not be a step itself (Ctrl+wheel zooms in its own steps).
double ZoomedIn(double factor);
double ZoomedOut(double factor);
