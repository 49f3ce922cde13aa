#pragma once

// A start without a display to show windows on (no desktop session, an X server that is gone)
// ends with a message that says so and status 1, instead of the windowing toolkit's abort.

#include <QString>

// Empty when the windowing platform about to be loaded has a display (or needs none, such as
// offscreen); otherwise the message for standard error.
QString MissingDisplayMessage();

// While it lives, a fatal error (the platform plugin that cannot start) prints the message of
// a missing display with the toolkit's reason and ends the program with status 1.
class TPlatformFailureGuard {
public:
    TPlatformFailureGuard();
    ~TPlatformFailureGuard();
    TPlatformFailureGuard(const TPlatformFailureGuard&) = delete;
    TPlatformFailureGuard& operator=(const TPlatformFailureGuard&) = delete;
};
