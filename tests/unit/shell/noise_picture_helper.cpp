// Test helper: a window over the whole screen showing noise, so that every screenshot of it is a
// picture as large as a PNG gets (about 6 MB at 1920x1080). The noise is the same at each run.
// "ready" is printed once the picture is on the screen; it stays until the helper is killed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    int screen = DefaultScreen(display);
    int width = DisplayWidth(display, screen);
    int height = DisplayHeight(display, screen);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    Window window =
        XCreateWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XImage* image =
        XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                     ZPixmap, 0, nullptr, width, height, 32, 0);
    if (image == nullptr) return 1;
    image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * height));
    uint32_t state = 0x9e3779b9;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            XPutPixel(image, x, y, state & 0xffffff);
        }
    }
    XMapRaised(display, window);
    GC gc = XCreateGC(display, window, 0, nullptr);
    // Drawn once mapped, and again whenever the server asks (another window went away over it).
    XSelectInput(display, window, ExposureMask);
    XPutImage(display, window, gc, image, 0, 0, 0, 0, width, height);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == Expose && event.xexpose.count == 0) {
            XPutImage(display, window, gc, image, 0, 0, 0, 0, width, height);
            XFlush(display);
        }
    }
}
