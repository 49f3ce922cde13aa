/* e2e-workarea X Y WIDTH HEIGHT: sets the root window's _NET_WORKAREA, the part of the screen
   that panels leave free, as a window manager publishes it. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: e2e-workarea X Y WIDTH HEIGHT\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "e2e-workarea: no display\n");
        return 1;
    }
    long area[4];
    for (int i = 0; i < 4; ++i)
        area[i] = strtol(argv[i + 1], NULL, 10);
    XChangeProperty(display, DefaultRootWindow(display),
                    XInternAtom(display, "_NET_WORKAREA", False), XA_CARDINAL, 32, PropModeReplace,
                    (unsigned char*)area, 4);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
