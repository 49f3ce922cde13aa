#pragma once

#include <QString>

#include <functional>

// A notice the learner can click: title, text, and what a click on it does.
using TClickableNotice =
    std::function<void(const QString& title, const QString& text, std::function<void()> clicked)>;
