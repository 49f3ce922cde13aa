#pragma once

#include <functional>

class QObject;
class QWidget;

// Runs work once, on the event loop's turn after the widget's first paint (its picture is then
// on the screen), unless the widget or context is gone by then.
void AfterFirstPaint(QWidget* widget, QObject* context, std::function<void()> work);
