#pragma once

class QWidget;

// The start-up steps (and the release while hidden) on standard error, for the benchmark
// (bench/vs_chromium.py) and the tests: "vostrel-startup <monotonic clock, ms> <step>", only
// while VOSTREL_STARTUP_TRACE is set.
void StartupMark(const char* step);
// Marks the step once, when the widget's first paint has reached the screen.
void StartupMarkFirstPaint(QWidget* widget, const char* step);
