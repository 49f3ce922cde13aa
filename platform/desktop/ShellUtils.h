#pragma once

// Desktop utilities: where the program lives, its version text, the autostart entry, opening
// addresses with the desktop's default handler and UTF-8 conversion. None of them keeps state,
// and none shows a window (the message boxes are in platform/qt/MessageBoxes.h).

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>

class QIODevice;

// The running executable's directory, ending with "/".
QString GetAppDir();
// The running executable's full path and its file name.
QString GetAppExePath();
QString GetAppExeName();

// Whether the program's folder is the learner's own (IsOwnFolder). A per-user install (and the
// build folder of an ordinary user) is; a system-wide install, a folder of another user and any
// folder when running as root are not: the program's own files then live in the user's XDG
// folders, and no self-update replaces the program.
bool IsAppDirOwn();
// Whether `dir` counts as the learner's own: the running user owns it and may write it, nobody
// else may (no group or other write bit), and the user is not root.
bool IsOwnFolder(const QString& dir);
// Whether `dir` lies in the system's package tree: below /usr (links followed), but not below
// /usr/local, the administrator's own. The package manager installed what lies there and
// updates it.
bool IsPackageFolder(const QString& dir);

// The user's XDG base folders ($XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_CACHE_HOME, or their
// defaults under the home folder; platform/core/XdgFolders), the one way the program finds them.
QString UserConfigFolder();
QString UserDataFolder();
QString UserCacheFolder();
// The home folder they are under ($HOME, else the password database's entry).
QString UserHomeFolder();

// Where the program keeps the learner's files: beside the executable when its folder is the
// learner's own; otherwise config.ini in $XDG_CONFIG_HOME/vostrel/ and the seen-notice store (and
// with it its .log) in $XDG_DATA_HOME/vostrel/, under the same names.
struct TProgramFiles {
    QString SettingsFile;   // config.ini
    QString LocalStoreFile; // the executable's name with ".dat"
};
TProgramFiles ProgramFilesFor(const QString& exePath, bool appDirWritable);
// ProgramFilesFor the running executable.
TProgramFiles GetProgramFiles();
// The folder under the XDG folders, named after the program, not after its executable.
inline constexpr char ProgramFolderName[] = "vostrel";

// How the desktop knows the program: the application name, and the id of its desktop entry,
// which also names its icon in the icon theme.
inline constexpr char AppTitle[] = "Vostrel";
inline constexpr char AppDesktopId[] = "vostrel";

// GetFileVersionText of the running executable.
QString GetAppVersionText();
// "a.b.c.d" from the version note of an ELF file; empty when the file has no version note (or
// is no ELF file at all); "-1" when reading the file fails.
QString GetFileVersionText(const QString& path);
// The same on an open device; the worker behind GetFileVersionText.
QString ReadFileVersionText(QIODevice& file);

// The version note the build writes into the executable (platform/desktop/VersionNote.c): owner
// name "Vostrel", type 1, and two 32-bit words in the file's byte order: major << 16 | minor, then
// patch << 16 | tweak.
inline constexpr char VersionNoteOwner[] = "Vostrel";
inline constexpr unsigned VersionNoteType = 1;

enum TSpecialFolder { sfStartup };
// The folder's path without a trailing separator. sfStartup is the user's XDG autostart folder:
// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when that variable is unset or relative.
QString GetSpecialFolderPath(TSpecialFolder folder);

// Writes a desktop entry that starts exactly `target` (no arguments) in `workDir`, and names it
// as TryExec, so that desktops skip the entry once the program is gone; ".desktop"
// is appended to the link path unless it already ends so. Never replaces an existing file.
// The entry shows as AppTitle with the program's icon, as the target's own icon would show.
// True unless something failed on the way.
bool CreateShellLink(const QString& target, const QString& workDir, const QString& linkPath);
// The autostart entry named `name` (".desktop" appended unless it already ends so, exact case).
// Returns false and changes nothing when the entry exists, whatever it points to.
bool CreateStartupShortcut(const QString& target, const QString& workDir, const QString& name);
// True when an entry was deleted.
bool DeleteStartupShortcut(const QString& name);
bool StartupShortcutExists(const QString& name);

// The name of the autostart entry: `name` with ".desktop" appended unless it ends so already.
QString StartupEntryFileName(const QString& name);
// The autostart entry's whole path: the startup folder and StartupEntryFileName.
QString StartupEntryPath(const QString& name);
// The Exec value that runs exactly `path`, quoted and escaped by the desktop-entry rules.
QString DesktopExecValue(const QString& path);
// A string value with the desktop-entry escapes; whether the value can be written at all (other
// control characters have no escape).
QString DesktopStringValue(const QString& value);
bool DesktopValueRepresentable(const QString& value);

// Asks the desktop to open an address (or a local path) with its default handler; the outcome
// is not checked.
void ShellOpen(const QString& address);

// UTF-8 by code unit: below 0x80 one byte, below 0x800 two, any other three (so a surrogate
// pair becomes two three-byte groups, as the service has always received it).
std::string WideToUtf8(std::u16string_view text);
QByteArray WideToUtf8(const QString& text);
