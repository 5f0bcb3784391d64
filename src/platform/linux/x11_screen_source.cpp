/*
 * Lists an X display's monitors, tells whether a compositing manager runs, and opens grabbers for
 * a screen rectangle. Each call opens a display connection of its own through open_display:
 * monitors and composited close theirs on return, while a new grabber takes ownership of its
 * connection. open_grabber first asks the shared pool for a kept grabber of the same rectangle and
 * builds a new one only when none fits. Either way, the grabber handed out is wrapped so that it
 * goes back to that pool.
 */
#include "platform/linux/x11_screen_source.h"

#include <string>

#include "platform/linux/x11_error_router.h"
#include "platform/linux/x11_grabber.h"
#include "platform/linux/x11_grabber_pool.h"
#include "platform/linux/x11_headers.h"

namespace zorvo {

X11ScreenSource::X11ScreenSource(std::string display_name)
    : display_name_(std::move(display_name)), pool_(std::make_shared<X11GrabberPool>()) {}

X11ScreenSource::~X11ScreenSource() = default;

Result<std::vector<ScreenMonitor>> X11ScreenSource::monitors() {
    auto display = open_display(display_name_);
    if (!display) return display.error();
    Display* d = display->get();
    Window root = DefaultRootWindow(d);
    std::vector<ScreenMonitor> list;
    int event_base = 0, error_base = 0;
    if (XRRQueryExtension(d, &event_base, &error_base)) {
        int count = 0;
        // With True as get_active, only monitors of active outputs are listed; infos may be null,
        // which both the loop condition and the free below allow for.
        XRRMonitorInfo* infos = XRRGetMonitors(d, root, True, &count);
        for (int i = 0; infos != nullptr && i < count; ++i) {
            ScreenMonitor m;
            if (char* name = XGetAtomName(d, infos[i].name)) {
                m.name = name;
                XFree(name);
            }
            m.x = infos[i].x;
            m.y = infos[i].y;
            m.width = infos[i].width;
            m.height = infos[i].height;
            m.primary = infos[i].primary != 0;
            // A monitor of zero width or height cannot be grabbed, so it is left out; if every one
            // is, the root-window fallback below applies.
            if (m.width > 0 && m.height > 0) list.push_back(std::move(m));
        }
        if (infos != nullptr) XRRFreeMonitors(infos);
    }
    if (list.empty()) {
        // No RandR monitors: the whole root window is the one screen.
        Screen* screen = DefaultScreenOfDisplay(d);
        list.push_back({"screen", 0, 0, WidthOfScreen(screen), HeightOfScreen(screen), true});
    }
    return list;
}

bool X11ScreenSource::composited() {
    auto display = open_display(display_name_);
    if (!display) return true;  // nothing is drawn without a display; keep the live view
    Display* d = display->get();
    // For screen 0 this asks for the selection _NET_WM_CM_S0.
    std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    Atom atom = XInternAtom(d, selection.c_str(), False);
    return XGetSelectionOwner(d, atom) != None;
}

Result<std::unique_ptr<ScreenGrabber>> X11ScreenSource::open_grabber(int32_t x, int32_t y,
                                                                     uint32_t width,
                                                                     uint32_t height) {
    // A 1920x1080 area at 0,0 reads "the area 1920x1080+0+0 is not on the screen (...)", with the
    // root size rect_on_root reported.
    auto refused = [&](int64_t root_w, int64_t root_h) {
        return AppError::message("the area " + std::to_string(width) + "x" +
                                 std::to_string(height) + "+" + std::to_string(x) + "+" +
                                 std::to_string(y) + " is not on the screen (" +
                                 std::to_string(root_w) + "x" + std::to_string(root_h) + ")");
    };
    int64_t root_w = 0, root_h = 0;
    if (auto pooled = pool_->take(x, y, width, height)) {
        // The screen may have changed size since the grabber was made.
        if (rect_on_root(pooled->display(), x, y, width, height, root_w, root_h)) {
            return std::unique_ptr<ScreenGrabber>(
                std::make_unique<PooledGrabber>(pool_, std::move(pooled)));
        }
    }
    auto display = open_display(display_name_);
    if (!display) return display.error();
    if (!rect_on_root(display->get(), x, y, width, height, root_w, root_h)) {
        return refused(root_w, root_h);
    }
    // The new grabber owns the display connection from here; if init fails, both are destroyed and
    // init's error is returned.
    auto grabber = std::make_unique<X11Grabber>(std::move(*display), x, y, width, height);
    if (auto ok = grabber->init(); !ok) return ok.error();
    return std::unique_ptr<ScreenGrabber>(
        std::make_unique<PooledGrabber>(pool_, std::move(grabber)));
}

}  // namespace zorvo
