#pragma once

#include <functional>

class QObject;
class TFrmLogin;

// Starting the web engine holds the GUI thread for tens of milliseconds. During a login through
// the dialog it starts once the dialog is complete: its banner's fetch has ended and what it
// brought is on the screen (the trace's "banner drawn"), on the turn after that paint. A banner
// that takes long does not hold it back past a second after the dialog's first paint, so that
// the learner's login still finds the browser started. Nothing runs once context is gone.
void StartBrowserOnceDialogComplete(TFrmLogin& dialog, QObject* context,
                                    std::function<void()> start);

// How long after the dialog's first paint the browser starts at the latest, in ms.
inline constexpr int BrowserStartLatestMs = 1000;
