#pragma once

#include <functional>

class QObject;
class QWidget;

// The start-up steps on standard error, for the start-up benchmark (bench/vs_chromium.py):
// "vostrel-startup <monotonic clock, ms> <step>", only while VOSTREL_STARTUP_TRACE is set.
void StartupMark(const char* step);
// Marks the step once, when the widget's first paint has reached the screen.
void StartupMarkFirstPaint(QWidget* widget, const char* step);

// Runs work once, on the event loop's turn after the widget's first paint (its picture is then
// on the screen), unless the widget or context is gone by then.
void AfterFirstPaint(QWidget* widget, QObject* context, std::function<void()> work);
