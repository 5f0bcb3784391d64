// Test helper: another program holding a key grab on the root window (F8 unless told otherwise),
// until it is stopped. Prints "grabbed" once the X server has accepted the grab.
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    const char* key = argc > 1 ? argv[1] : "F8";
    KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key));
    XGrabKey(display, code, 0, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    std::printf("grabbed\n");
    std::fflush(stdout);
    while (true) pause();
}
