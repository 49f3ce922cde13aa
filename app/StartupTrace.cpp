#include "app/StartupTrace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

bool TraceOn() {
    static const bool on = std::getenv("VOSTREL_STARTUP_TRACE") != nullptr;
    return on;
}

class TFirstPaint : public QObject {
public:
    TFirstPaint(QWidget* widget, QObject* context, std::function<void()> work)
        : QObject(widget), FContext(context), FWork(std::move(work)) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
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

void StartupMark(const char* step) {
    if (!TraceOn())
        return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::fprintf(stderr, "vostrel-startup %.3f %s\n",
                 std::chrono::duration<double, std::milli>(now).count(), step);
    std::fflush(stderr);
}

void StartupMarkFirstPaint(QWidget* widget, const char* step) {
    if (TraceOn() && widget)
        AfterFirstPaint(widget, widget, [step] { StartupMark(step); });
}

void AfterFirstPaint(QWidget* widget, QObject* context, std::function<void()> work) {
    if (widget)
        new TFirstPaint(widget, context, std::move(work));
}
