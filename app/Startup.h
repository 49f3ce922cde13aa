#pragma once

// The program's entry sequence; main() only calls this.
int VostrelMain(int argc, char** argv);

// Under a Wayland session with XWayland at hand, run on X11 unless the user chose a platform:
// windows and pop-ups can only be placed there.
void ChooseWindowingPlatform();
