/*
 * Finds the user's base folders from the environment, with a default below the home folder. The
 * XDG functions share one lookup, and nothing is cached, so a call sees the environment as it is
 * at that moment.
 */
#include "platform/core/XdgFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset.
    if (home && *home)
        return home;
    const passwd* pw = ::getpwuid(::getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

std::string XdgFolder(const char* variable, const char* underHome) {
    const char* value = std::getenv(variable);
    // A relative value is invalid and ignored, as the base-directory rules say.
    if (value && value[0] == '/')
        return value;
    const std::string home = HomeFolder();
    // Without a home folder the result stays empty, not a path at the root such as /.config.
    return home.empty() ? std::string() : home + '/' + underHome;
}

} // namespace

std::string XdgConfigHome() {
    return XdgFolder("XDG_CONFIG_HOME", ".config");
}

std::string XdgDataHome() {
    return XdgFolder("XDG_DATA_HOME", ".local/share");
}

std::string XdgCacheHome() {
    return XdgFolder("XDG_CACHE_HOME", ".cache");
}

std::string UserHome() {
    return HomeFolder();
}
