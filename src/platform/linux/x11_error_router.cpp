/*
 * Routes Xlib protocol errors. One shared router maps each connection opened by open_display to an
 * error count. route_x_error bumps that count for those connections and passes others to the
 * handler it displaced. DisplayCloser drops the count when a connection closes, and callers
 * compare x_error_count before and after a synced request.
 */
#include "platform/linux/x11_error_router.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace zorvo {
namespace {

struct XErrorRouter {
    std::mutex mutex;
    std::map<Display*, int> counts;
    XErrorHandler previous = nullptr;
};
XErrorRouter& error_router() {
    static XErrorRouter router;
    return router;
}

int route_x_error(Display* display, XErrorEvent* event) {
    XErrorRouter& router = error_router();
    XErrorHandler previous;
    {
        std::lock_guard lock(router.mutex);
        if (auto found = router.counts.find(display); found != router.counts.end()) {
            ++found->second;
            // Returning here keeps the error from reaching the displaced handler.
            return 0;
        }
        previous = router.previous;
    }
    // The displaced handler is called after the lock is released, so the router's mutex is not
    // held while it runs.
    return previous != nullptr ? previous(display, event) : 0;
}

// Puts our handler in front again if a toolkit replaced it since.
void install_error_handler() {
    static std::once_flag once;
    std::call_once(once, [] { XInitThreads(); });
    XErrorRouter& router = error_router();
    std::lock_guard lock(router.mutex);
    XErrorHandler current = XSetErrorHandler(&route_x_error);
    // Re-installing when ours is already in place keeps the stored fallback; otherwise the handler
    // it displaced becomes the fallback.
    if (current != &route_x_error) router.previous = current;
}

}  // namespace

void DisplayCloser::operator()(Display* d) const {
    if (d == nullptr) return;
    XCloseDisplay(d);
    XErrorRouter& router = error_router();
    std::lock_guard lock(router.mutex);
    // Erased after closing, so a later connection at the same address starts from its own zero in
    // open_display.
    router.counts.erase(d);
}

Result<DisplayPtr> open_display(const std::string& name) {
    install_error_handler();
    DisplayPtr display(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
    if (!display) {
        const char* shown = name.empty() ? std::getenv("DISPLAY") : name.c_str();
        return AppError::message(std::string("cannot open the X display ") +
                                 (shown != nullptr ? shown : "(DISPLAY is not set)"));
    }
    XErrorRouter& router = error_router();
    std::lock_guard lock(router.mutex);
    router.counts[display.get()] = 0;
    return display;
}

int x_error_count(Display* display) {
    XErrorRouter& router = error_router();
    std::lock_guard lock(router.mutex);
    auto found = router.counts.find(display);
    return found == router.counts.end() ? 0 : found->second;
}

}  // namespace zorvo
