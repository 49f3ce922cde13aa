#pragma once

// `vostrel --forget`: removes every password the program filed in the desktop's credential
// store and ends, without a display; what the learner's removal of the program (scripts/uninstall
// --purge) runs, so that the store's layout is known in one place.

// True when the command line asks for it.
bool IsForgetCommand(int argc, char** argv);
// Runs it: 0 when nothing of the program's is left in the store (also when it held nothing),
// 1 when a removal was refused or not answered.
int RunForgetCommand(int argc, char** argv);
