// Test helper: a desktop panel's share of the screen, as a window manager publishes it. It
// announces _NET_WORKAREA (x y width height in device pixels, from the arguments) through a
// _NET_SUPPORTING_WM_CHECK window and keeps it while it runs; "ready" is printed once it is set.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    Window root = DefaultRootWindow(display);
    Window check = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
    Atom supporting = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    Atom workarea = XInternAtom(display, "_NET_WORKAREA", False);
    // Format 32 properties are arrays of long, whatever their size on the wire.
    long check_id = static_cast<long>(check);
    long area[4];
    for (int i = 0; i < 4; ++i) area[i] = std::atol(argv[i + 1]);
    long supported_atoms[1] = {static_cast<long>(workarea)};
    auto set = [&](Window window, Atom name, Atom type, const long* values, int count) {
        XChangeProperty(display, window, name, type, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values), count);
    };
    set(check, supporting, XA_WINDOW, &check_id, 1);
    set(root, workarea, XA_CARDINAL, area, 4);
    set(root, supported, XA_ATOM, supported_atoms, 1);
    set(root, supporting, XA_WINDOW, &check_id, 1);
    XSync(display, False);
    std::puts("ready");
    std::fflush(stdout);
    for (;;) pause();
}
