#pragma once

// What the autostart entry starts, and its renewal when the program it names is gone or is
// another copy of this program (a removed package, a moved program folder, a second install).

#include <QString>

enum class TStartupEntryTarget {
    etNoEntry,        // no entry of that name
    etThisProgram,    // starts the program that asks
    etMissingProgram, // names a program that is not there (any more)
    etOtherCopy,      // starts another copy of this program (its version note says so)
    etOtherProgram,   // starts something else, or cannot be read: not ours to change
};

// The program that a desktop entry's Exec value starts: its first argument with the string
// and quoting rules undone; a name without a folder is looked up on PATH. Empty when the value
// does not parse.
QString DesktopExecProgram(const QString& execValue);

// What the autostart entry `name` starts, seen from the program at `program`.
TStartupEntryTarget StartupShortcutTarget(const QString& name, const QString& program);

enum class TRepointWhen { rwMissingProgram, rwMissingProgramOrOtherCopy };
// Points the autostart entry `name` at `target` in `workDir` when it starts what `when` names:
// only its Exec, TryExec and Path values change; its name, its other keys and its lines stay as
// they are. True when the entry was rewritten.
bool RepointStartupShortcut(const QString& target, const QString& workDir, const QString& name,
                            TRepointWhen when);
