#pragma once

// `vostrel --forget`: removes every password the program filed in the desktop's credential
// store and ends, without a display; what the learner's removal of the program (scripts/uninstall
// --purge) runs, so that the store's layout is known in one place.

// Runs it (the command line asked for it, app/CommandLine): 0 when nothing of the program's is
// left in the store (also when it held nothing), 1 when a removal was refused or not answered,
// ForgetNoStore when no credential store answered at all (no session bus, no keyring): then
// nothing is known to be removed.
inline constexpr int ForgetNoStore = 3;
int RunForgetCommand(int argc, char** argv);
