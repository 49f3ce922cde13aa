/*
 * Runs a callback once after a widget's first paint: a child object of the widget filters its
 * events, posts itself an event when the paint arrives, runs the work on receiving it and deletes
 * itself.
 */
#include "platform/qt/FirstPaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

class TFirstPaint : public QObject {
public:
    TFirstPaint(QWidget* widget, QObject* context, std::function<void()> work)
        : QObject(widget), FContext(context), FWork(std::move(work)) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // Removed at once, so a second paint before the posted event cannot queue the work
            // again.
            watched->removeEventFilter(this);
            // The backing store is flushed after the paint event: work on the next turn.
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        }
        return false;
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        // Null once the context is destroyed; the work is then dropped.
        if (FContext)
            FWork();
        deleteLater();
        return true;
    }

private:
    QPointer<QObject> FContext;
    std::function<void()> FWork;
};

} // namespace

void AfterFirstPaint(QWidget* widget, QObject* context, std::function<void()> work) {
    if (widget)
        new TFirstPaint(widget, context, std::move(work));
}
