/*
 * Prints timed start-up marks to standard error while tracing is on; a first-paint mark takes the
 * same path later.
 */
#include "app/StartupTrace.h"

#include "platform/qt/FirstPaint.h"

#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

bool TraceOn() {
    static const bool on = std::getenv("VOSTREL_STARTUP_TRACE") != nullptr;
    return on;
}

} // namespace

void StartupMark(const char* step) {
    if (!TraceOn())
        return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::fprintf(stderr, "vostrel-startup %.3f %s\n",
                 std::chrono::duration<double, std::milli>(now).count(), step);
    std::fflush(stderr);
}

// The pointer is held until the paint, so step must outlive this call, as a string literal does.
void StartupMarkFirstPaint(QWidget* widget, const char* step) {
    if (TraceOn() && widget)
        AfterFirstPaint(widget, widget, [step] { StartupMark(step); });
}
