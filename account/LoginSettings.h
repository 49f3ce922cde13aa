#pragma once

#include "settings/StoredSetting.h"

// The login dialog's stored settings: its property saver keeps them under "login"; start-up, the
// session routines, the password vault and the settings dialog read or write them by path. The
// defaults are what a direct read takes for an absent key; the login dialog's own boxes start
// checked (their design), so an absent key there leaves them checked.
inline constexpr std::string_view kLoginSection = "login";
inline constexpr TBoolSetting kLoginAutoLogin{{kLoginSection, "chkautologin", "Checked"}, false};
inline constexpr TBoolSetting kLoginSavePassword{{kLoginSection, "chksavepassword", "Checked"},
                                                 true};
inline constexpr TTextSetting kLoginPassword{{kLoginSection, "editpassword", "Text"}, ""};
inline constexpr TTextSetting kLoginUserName{{kLoginSection, "editusername", "Text"}, ""};

// The saver's entries in the order the dialog lists them.
inline constexpr TStoredSetting kLoginSaverKeys[] = {kLoginAutoLogin.Key, kLoginSavePassword.Key,
                                                     kLoginPassword.Key, kLoginUserName.Key};
