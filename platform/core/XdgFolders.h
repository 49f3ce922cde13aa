#pragma once

#include <string>

// The user's XDG base folders, the one way the program finds them: the variable when it holds an
// absolute path, else the default under the home folder ($HOME, else the user's entry in the
// password database). Empty when no home folder is known.
std::string XdgConfigHome(); // $XDG_CONFIG_HOME, else ~/.config
std::string XdgDataHome();   // $XDG_DATA_HOME, else ~/.local/share
std::string XdgCacheHome();  // $XDG_CACHE_HOME, else ~/.cache
std::string UserHome();      // $HOME, else the password database's entry
