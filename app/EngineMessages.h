#pragma once

// The web engine's start-up talk on standard error: its context dump (an info message) and, on
// the software render path where OpenGL is off by choice, its complaint that no OpenGL backend
// was found. Both are dropped; every other message, and these where they mean a fault (the
// OpenGL path), still reach standard error. QT_LOGGING_RULES can bring the dump back.
void QuietExpectedEngineMessages(bool softwareRendering);
