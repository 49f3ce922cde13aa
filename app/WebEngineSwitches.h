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

// For the lifetime of the scope the variable holds our switches too; afterwards it is as before,
// so programs started from here do not inherit them.
class TWebEngineSwitchesScope {
public:
    TWebEngineSwitchesScope();
    ~TWebEngineSwitchesScope();
    TWebEngineSwitchesScope(const TWebEngineSwitchesScope&) = delete;
    TWebEngineSwitchesScope& operator=(const TWebEngineSwitchesScope&) = delete;

private:
    bool FWasSet;
    QByteArray FPrevious;
};
