/*
 * Turns browser keys into actions on one web view. The constructor builds the find bar, the
 * full-screen and the print helper, then a QAction for each row of the key table. A triggered
 * action ends in Run, which passes the command to a helper, to the view's zoom or to the page. The
 * view is the parent of this object, which in turn owns the actions, so they go when the view
 * goes.
 */
#include "app/BrowserTools.h"

#include "app/BrowserFindBar.h"
#include "app/BrowserFullScreen.h"
#include "app/BrowserPrint.h"

#include <QAction>
#include <QBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

void EnableBrowserFeatures(QWebEngineSettings* settings) {
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    // The engine's PDF viewer is a plugin of its own: without plugins a PDF is only a placeholder.
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
}

TBrowserTools::TBrowserTools(QWebEngineView* view, QBoxLayout* findBarLayout)
    : QObject(view), FView(view) {
    FFindBar = new TBrowserFindBar(view, view->parentWidget());
    // The view must already be in the layout: at index 0 the bar goes in at 1, but for an absent
    // view indexOf gives -1 and the bar would land at 0, above everything.
    findBarLayout->insertWidget(findBarLayout->indexOf(view) + 1, FFindBar);
    FFullScreen = new TBrowserFullScreen(view);
    FPrint = new TBrowserPrint(view);
    // The keys act wherever the focus is in the window, as a browser's do, before the page
    // sees them.
    for (const TBrowserKey& row : BrowserKeys()) {
        auto* action = new QAction(this);
        action->setShortcuts(row.Keys);
        action->setShortcutContext(Qt::WindowShortcut);
        // Copied out of the row, so the lambda holds a value and no reference into the key table.
        const TBrowserCommand command = row.Command;
        connect(action, &QAction::triggered, this, [this, command] { Run(command); });
        view->addAction(action);
    }
    // A screen reader names the page by its title.
    view->setAccessibleName(view->title());
    connect(view, &QWebEngineView::titleChanged, view, &QWidget::setAccessibleName);
}

void TBrowserTools::Run(TBrowserCommand command) {
    switch (command) {
    case bcFind:
        FFindBar->Open();
        break;
    case bcFindNext:
        // A hidden bar is opened rather than searched with, so the first press shows the learner
        // where to type. FindPrevious follows the same rule.
        if (FFindBar->isHidden())
            FFindBar->Open();
        else
            FFindBar->FindNext();
        break;
    case bcFindPrevious:
        if (FFindBar->isHidden())
            FFindBar->Open();
        else
            FFindBar->FindPrevious();
        break;
    case bcZoomIn:
        FView->setZoomFactor(ZoomedIn(FView->zoomFactor()));
        break;
    case bcZoomOut:
        FView->setZoomFactor(ZoomedOut(FView->zoomFactor()));
        break;
    case bcZoomReset:
        FView->setZoomFactor(1.0);
        break;
    case bcReload:
        FView->page()->triggerAction(QWebEnginePage::Reload);
        break;
    case bcReloadBypassingCache:
        FView->page()->triggerAction(QWebEnginePage::ReloadAndBypassCache);
        break;
    case bcBack:
        FView->page()->triggerAction(QWebEnginePage::Back);
        break;
    case bcForward:
        FView->page()->triggerAction(QWebEnginePage::Forward);
        break;
    case bcPrint:
        FPrint->Print();
        break;
    }
}
