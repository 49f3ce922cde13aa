#pragma once

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>

class QAction;
class QFrame;
class QLayout;
class QWebEngineFullScreenRequest;
class QWebEngineView;
class QWidget;

// Full screen for a page that asks (a video lesson's button, requestFullscreen()): the view's
// window fills the screen with nothing but the view, its toolbar, status bar and frames hidden;
// Escape or the page's own exit brings the window back as it was: its place, size, state
// (maximised or not) and every bar.
class TBrowserFullScreen : public QObject {
    Q_OBJECT
public:
    explicit TBrowserFullScreen(QWebEngineView* view);
    bool Active() const { return FActive; }

private:
    void Requested(QWebEngineFullScreenRequest request);
    void Enter();
    void Leave();

    QWebEngineView* FView;
    QAction* FEscape;
    bool FActive = false;
    // What the window was before.
    Qt::WindowStates FState;
    QRect FGeometry;
    QList<QPointer<QWidget>> FHidden;
    struct TFrameBefore {
        QPointer<QFrame> Frame;
        int Shape;
    };
    QList<TFrameBefore> FFrames;
    struct TMarginsBefore {
        QPointer<QLayout> Layout;
        QMargins Margins;
    };
    QList<TMarginsBefore> FMargins;
};
