#pragma once

#include <QByteArray>

// The web engine's own switches that the program adds to its start. The engine reads them once,
// from QTWEBENGINE_CHROMIUM_FLAGS, when its first profile is made; what is set there already
// stays, first.
//
// --no-unsandboxed-zygote: no template process for children without a sandbox. The engine's GPU
// and network services run inside the program and it starts no such child; one that were needed
// would start on its own. The idle template costs about 10 MB.
QByteArray WithOwnWebEngineSwitches(const QByteArray& flags);

// Puts our switches into the variable, after what is there already. Call it before the
// application exists: changing the environment once other threads run (the engine's, the
// desktop bus's) races with their reads of it and can crash them. Programs started from here
// inherit the variable; only the web engine reads it.
void AddOwnWebEngineSwitches();
