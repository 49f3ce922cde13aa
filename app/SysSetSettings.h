#pragma once

#include "settings/StoredSetting.h"

// The settings dialog's stored settings, one row each: its property saver keeps them under
// "SysSet" when it closes. Start-up reads the autostart copy (absent: false) to renew the entry
// and to start hidden. The automatic-login copy is written for the file's sake and read by
// nothing: the dialog's box shows the login dialog's setting (kLoginAutoLogin) instead.
inline constexpr std::string_view kSysSetSection = "SysSet";
inline constexpr TBoolSetting kSysSetAutoStart{{kSysSetSection, "chkautostart", "Checked"}, false};
inline constexpr TBoolSetting kSysSetAutoLogin{{kSysSetSection, "chkautologin", "Checked"}, false};
