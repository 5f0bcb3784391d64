// A moving picture for the capture benchmarks that keeps its frame rate on a busy machine: the
// frames (raw BGRX, width x height, read from standard input until it ends) are uploaded once
// into the X server's own pixmaps, then copied in turn onto a window that covers the screen, one
// copy request a frame, at the given rate. The server does each copy; this client only wakes up.
//
//   moving_picture WIDTH HEIGHT FPS < frames.bgr0
//
// Prints "ready" once the first frame is on the screen, and at the end (SIGTERM or SIGINT) the
// frames shown and the frame times it missed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

volatile std::sig_atomic_t stopping = 0;

void on_signal(int) {
    stopping = 1;
}

int64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void sleep_until_ns(int64_t at) {
    timespec t{time_t(at / 1'000'000'000), long(at % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: moving_picture WIDTH HEIGHT FPS < frames.bgr0\n");
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    const int fps = std::atoi(argv[3]);
    if (width <= 0 || height <= 0 || fps <= 0) return 2;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    const Window root = RootWindow(display, screen);
    GC gc = XCreateGC(display, root, 0, nullptr);

    const size_t frame_bytes = size_t(width) * size_t(height) * 4;
    std::vector<char> frame(frame_bytes);
    std::vector<Pixmap> pixmaps;
    while (std::fread(frame.data(), 1, frame_bytes, stdin) == frame_bytes) {
        XImage* image = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0, frame.data(),
                                     unsigned(width), unsigned(height), 32, width * 4);
        Pixmap pixmap =
            XCreatePixmap(display, root, unsigned(width), unsigned(height), unsigned(depth));
        XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
        image->data = nullptr;  // the frame buffer is ours, reused for the next one
        XDestroyImage(image);
        pixmaps.push_back(pixmap);
        XSync(display, False);
    }
    if (pixmaps.empty()) {
        std::fprintf(stderr, "no frames on standard input\n");
        return 1;
    }

    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;  // placed where asked, above what was there
    attributes.background_pixmap = None;
    Window window =
        XCreateWindow(display, root, 0, 0, unsigned(width), unsigned(height), 0, depth, InputOutput,
                      visual, CWOverrideRedirect | CWBackPixmap, &attributes);
    XStoreName(display, window, "moving picture");
    XMapRaised(display, window);
    XSync(display, False);

    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    const int64_t interval = 1'000'000'000 / fps;
    const int64_t start = now_ns();
    uint64_t shown = 0, missed = 0, index = 0;
    while (!stopping) {
        XCopyArea(display, pixmaps[index % pixmaps.size()], window, gc, 0, 0, unsigned(width),
                  unsigned(height), 0, 0);
        XSync(display, False);
        if (shown++ == 0) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
        // The next frame on the next free slot: slots passed while the server was busy are
        // counted, not made up.
        int64_t next = start + int64_t(++index) * interval;
        if (int64_t late = now_ns() - next; late > 0) {
            uint64_t behind = uint64_t(late / interval) + 1;
            missed += behind;
            index += behind;
            next = start + int64_t(index) * interval;
        }
        sleep_until_ns(next);
    }
    std::printf("%llu frames shown, %llu frame times missed\n", (unsigned long long)shown,
                (unsigned long long)missed);
    for (Pixmap pixmap : pixmaps) XFreePixmap(display, pixmap);
    XFreeGC(display, gc);
    XCloseDisplay(display);
    return 0;
}
