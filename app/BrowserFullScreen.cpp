/*
 * Gives a page the whole screen by stripping its window down to the view, and puts everything back
 * afterwards. Entering records the window state, geometry, visible siblings, frames and margins
 * before changing them; leaving replays those records and empties them. One flag pairs the two, so
 * repeated requests in the same direction do nothing. Leaving starts from the page's own request,
 * or directly when its render process dies.
 */
#include "app/BrowserFullScreen.h"

#include <QAction>
#include <QFrame>
#include <QLayout>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

TBrowserFullScreen::TBrowserFullScreen(QWebEngineView* view) : QObject(view), FView(view) {
    connect(view->page(), &QWebEnginePage::fullScreenRequested, this,
            &TBrowserFullScreen::Requested);
    // A page that is gone cannot ask to leave any more.
    connect(view->page(), &QWebEnginePage::renderProcessTerminated, this, [this] { Leave(); });
    // Escape is the page's own key except in full screen, where it is the way out.
    FEscape = new QAction(this);
    FEscape->setShortcut(QKeySequence(Qt::Key_Escape));
    FEscape->setShortcutContext(Qt::WindowShortcut);
    FEscape->setEnabled(false);
    // Escape asks the page to leave instead of restoring the window itself, so the page's state
    // stays in step; the page's request then leads to Leave.
    connect(FEscape, &QAction::triggered, this,
            [this] { FView->page()->triggerAction(QWebEnginePage::ExitFullScreen); });
    view->addAction(FEscape);
}

void TBrowserFullScreen::Requested(QWebEngineFullScreenRequest request) {
    request.accept();
    if (request.toggleOn())
        Enter();
    else
        Leave();
}

void TBrowserFullScreen::Enter() {
    // A second run would record the full-screen window as the state to return to and lose the list
    // of hidden widgets.
    if (FActive)
        return;
    QWidget* window = FView->window();
    // Being active is momentary and not part of the layout to restore.
    FState = window->windowState() & ~Qt::WindowActive;
    FGeometry = window->geometry();
    FHidden.clear();
    FFrames.clear();
    FMargins.clear();
    // Everything around the view goes: the siblings on each level up to the window (the find
    // bar, the toolbar, the status bar), each frame's border and each layout's margins.
    for (QWidget* level = FView; level && level != window; level = level->parentWidget()) {
        QWidget* parent = level->parentWidget();
        for (QObject* child : parent->children()) {
            auto* sibling = qobject_cast<QWidget*>(child);
            // Only widgets visible now are recorded, so a find bar that was already closed stays
            // closed afterwards. Child dialogs are windows of their own and are left alone.
            if (sibling && sibling != level && !sibling->isWindow() && sibling->isVisible()) {
                FHidden.append(sibling);
                sibling->hide();
            }
        }
        if (QLayout* layout = parent->layout(); layout && !layout->contentsMargins().isNull()) {
            FMargins.append({layout, layout->contentsMargins()});
            layout->setContentsMargins(0, 0, 0, 0);
        }
        if (auto* frame = qobject_cast<QFrame*>(parent);
            frame && frame != window && frame->frameShape() != QFrame::NoFrame) {
            FFrames.append({frame, frame->frameShape()});
            frame->setFrameShape(QFrame::NoFrame);
        }
    }
    FActive = true;
    FEscape->setEnabled(true);
    // A maximized window keeps that flag beside full screen; a minimized one must lose it to be
    // seen.
    window->setWindowState((FState & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
    // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): the view owns this object
    FView->setFocus(Qt::OtherFocusReason);
}

void TBrowserFullScreen::Leave() {
    if (!FActive)
        return;
    FActive = false;
    FEscape->setEnabled(false);
    QWidget* window = FView->window();
    window->setWindowState(FState);
    // The saved geometry applies only to a normal window; if it was maximized, restoring the state
    // alone lets the window system size it.
    if (!(FState & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        window->setGeometry(FGeometry);
    for (const TFrameBefore& before : FFrames)
        if (before.Frame)
            before.Frame->setFrameShape(static_cast<QFrame::Shape>(before.Shape));
    for (const TMarginsBefore& before : FMargins)
        if (before.Layout)
            before.Layout->setContentsMargins(before.Margins);
    // A widget destroyed during full screen has left a null pointer here and is skipped.
    for (const QPointer<QWidget>& widget : FHidden)
        if (widget)
            widget->show();
    FHidden.clear();
    FFrames.clear();
    FMargins.clear();
}
