#pragma once

// Rejects the modal dialogs on the screen, innermost first (the login dialog at start-up, a
// message box over it), so that the program can end the orderly way. Stops at a dialog that
// stays open.
void RejectModalDialogs();
