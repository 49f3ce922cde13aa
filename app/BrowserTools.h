#pragma once

#include "app/BrowserKeys.h"

#include <QObject>

class QBoxLayout;
class QWebEngineSettings;
class QWebEngineView;
class TBrowserFindBar;
class TBrowserFullScreen;
class TBrowserPrint;

// What a browser gives a learner beyond showing pages, switched on in the profile's settings:
// full screen for pages that ask, and PDF documents shown by the engine's viewer instead of
// being downloaded.
void EnableBrowserFeatures(QWebEngineSettings* settings);

// What every browser window of the program has around its view (the main window's and those
// that pages open): the browser's keys anywhere in the window, the find bar (put into the
// layout given, under the view), full screen, printing, and the page's title as the view's
// accessible name. Made after the view has its page; lives as long as the view.
class TBrowserTools : public QObject {
    Q_OBJECT
public:
    TBrowserTools(QWebEngineView* view, QBoxLayout* findBarLayout);

    void Run(TBrowserCommand command);

    TBrowserFindBar& FindBar() const { return *FFindBar; }
    TBrowserFullScreen& FullScreen() const { return *FFullScreen; }
    TBrowserPrint& Printing() const { return *FPrint; }

private:
    QWebEngineView* FView;
    TBrowserFindBar* FFindBar;
    TBrowserFullScreen* FFullScreen;
    TBrowserPrint* FPrint;
};
