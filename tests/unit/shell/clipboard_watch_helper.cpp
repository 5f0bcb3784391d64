// Test helper: watches the clipboard as a clipboard manager does. Prints "ready" once it watches,
// then one line each time a program takes the clipboard (the CLIPBOARD selection): the media
// types the new owner offers (its TARGETS), separated by spaces, or "none" when it answers with
// none within five seconds.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <cstdio>
#include <string>

namespace {

// The owner's answer to a TARGETS request, or "none".
std::string offered_types(Display* display, Window window, Atom clipboard, Time taken) {
    Atom targets = XInternAtom(display, "TARGETS", False);
    Atom into = XInternAtom(display, "ZORVO_TEST_TARGETS", False);
    XConvertSelection(display, clipboard, targets, into, window, taken);
    XFlush(display);
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    for (int waited = 0; waited < 50;) {
        if (XPending(display) == 0) {
            if (poll(&connection, 1, 100) == 0) ++waited;
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != SelectionNotify) continue;
        if (event.xselection.property == None) return "none";
        Atom type;
        int format;
        unsigned long count, left;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, window, into, 0, 1024, True, AnyPropertyType, &type, &format,
                           &count, &left, &data);
        std::string types;
        if (data != nullptr && format == 32) {
            auto* atoms = reinterpret_cast<Atom*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                char* name = XGetAtomName(display, atoms[i]);
                if (name != nullptr) types += (types.empty() ? "" : " ") + std::string(name);
                XFree(name);
            }
        }
        if (data != nullptr) XFree(data);
        return types.empty() ? "none" : types;
    }
    return "none";
}

}  // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    int event_base = 0, error_base = 0;
    if (!XFixesQueryExtension(display, &event_base, &error_base)) return 1;
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XFixesSelectSelectionInput(display, window, clipboard, XFixesSetSelectionOwnerNotifyMask);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type != event_base + XFixesSelectionNotify) continue;
        auto* notify = reinterpret_cast<XFixesSelectionNotifyEvent*>(&event);
        if (notify->owner == None) continue;
        std::printf("%s\n",
                    offered_types(display, window, clipboard, notify->selection_timestamp).c_str());
        std::fflush(stdout);
    }
}
