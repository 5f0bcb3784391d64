#include "platform/linux/x11_screen_source.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

// Xlib names its status type with a macro that would hide ours.
#undef Status

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/log.h"
#include "platform/linux/thread_priority.h"
#include "platform/linux/thread_slice.h"

namespace zorvo {
namespace {

// The grabbing thread's scheduler slice: about as long as one grab, against the kernel's default
// of about 3 ms.
constexpr std::chrono::nanoseconds kGrabSlice = std::chrono::milliseconds(1);

// Xlib reports protocol errors through one process-wide handler. Errors on our own connections
// are counted (a failed request must not end the process); those of any other connection go to
// the handler that was there before, so the toolkit's own error traps keep working.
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
            return 0;
        }
        previous = router.previous;
    }
    return previous != nullptr ? previous(display, event) : 0;
}

int x_error_count(Display* display) {
    XErrorRouter& router = error_router();
    std::lock_guard lock(router.mutex);
    auto found = router.counts.find(display);
    return found == router.counts.end() ? 0 : found->second;
}

// Puts our handler in front again if a toolkit replaced it since.
void install_error_handler() {
    static std::once_flag once;
    std::call_once(once, [] { XInitThreads(); });
    XErrorRouter& router = error_router();
    std::lock_guard lock(router.mutex);
    XErrorHandler current = XSetErrorHandler(&route_x_error);
    if (current != &route_x_error) router.previous = current;
}

struct DisplayCloser {
    void operator()(Display* d) const {
        if (d == nullptr) return;
        XCloseDisplay(d);
        XErrorRouter& router = error_router();
        std::lock_guard lock(router.mutex);
        router.counts.erase(d);
    }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

Result<DisplayPtr> open_display(const std::string& name) {
    install_error_handler();
    DisplayPtr display(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
    if (display) {
        XErrorRouter& router = error_router();
        std::lock_guard lock(router.mutex);
        router.counts[display.get()] = 0;
    }
    if (!display) {
        const char* shown = name.empty() ? std::getenv("DISPLAY") : name.c_str();
        return AppError::message(std::string("cannot open the X display ") +
                                 (shown != nullptr ? shown : "(DISPLAY is not set)"));
    }
    return display;
}

// Alpha-blends the cursor image (premultiplied ARGB) onto a BGRA picture whose top-left corner
// is at (origin_x, origin_y) on the screen.
void draw_cursor(Display* display, uint8_t* pixels, uint32_t width, uint32_t height, size_t stride,
                 int32_t origin_x, int32_t origin_y) {
    XFixesCursorImage* cursor = XFixesGetCursorImage(display);
    if (cursor == nullptr) return;
    const int64_t left = int64_t(cursor->x) - cursor->xhot - origin_x;
    const int64_t top = int64_t(cursor->y) - cursor->yhot - origin_y;
    for (int64_t cy = 0; cy < cursor->height; ++cy) {
        const int64_t fy = top + cy;
        if (fy < 0 || fy >= height) continue;
        for (int64_t cx = 0; cx < cursor->width; ++cx) {
            const int64_t fx = left + cx;
            if (fx < 0 || fx >= width) continue;
            const uint32_t argb = uint32_t(cursor->pixels[cy * cursor->width + cx]);
            const uint32_t alpha = argb >> 24;
            if (alpha == 0) continue;
            uint8_t* px = pixels + size_t(fy) * stride + size_t(fx) * 4;
            const uint32_t inverse = 255 - alpha;
            px[0] = uint8_t(std::min<uint32_t>(255, (argb & 0xFF) + px[0] * inverse / 255));
            px[1] = uint8_t(std::min<uint32_t>(255, ((argb >> 8) & 0xFF) + px[1] * inverse / 255));
            px[2] = uint8_t(std::min<uint32_t>(255, ((argb >> 16) & 0xFF) + px[2] * inverse / 255));
        }
    }
    XFree(cursor);
}

class X11Grabber final : public ScreenGrabber {
  public:
    int32_t x() const { return x_; }
    int32_t y() const { return y_; }
    Display* display() const { return display_.get(); }

    X11Grabber(DisplayPtr display, int32_t x, int32_t y, uint32_t width, uint32_t height)
        : display_(std::move(display)), x_(x), y_(y), width_(width), height_(height) {}

    ~X11Grabber() override {
        if (plain_image_ != nullptr) XDestroyImage(plain_image_);
        if (image_ != nullptr) {
            if (shm_attached_) XShmDetach(display_.get(), &shm_);
            XDestroyImage(image_);
        }
        if (shm_.shmaddr != nullptr && shm_.shmaddr != reinterpret_cast<char*>(-1)) {
            shmdt(shm_.shmaddr);
        }
    }

    Status init() {
        Display* d = display_.get();
        int event_base = 0, error_base = 0;
        has_xfixes_ = XFixesQueryExtension(d, &event_base, &error_base);
        if (!XShmQueryExtension(d)) return {};  // plain XGetImage then
        Screen* screen = DefaultScreenOfDisplay(d);
        image_ = XShmCreateImage(d, DefaultVisualOfScreen(screen), DefaultDepthOfScreen(screen),
                                 ZPixmap, nullptr, &shm_, width_, height_);
        if (image_ == nullptr) return {};
        shm_.shmid =
            shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
        if (shm_.shmid < 0) return drop_shm();
        shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = False;
        if (shm_.shmaddr == reinterpret_cast<char*>(-1)) {
            shmctl(shm_.shmid, IPC_RMID, nullptr);
            shm_.shmaddr = nullptr;
            return drop_shm();
        }
        int errors_before = x_error_count(d);
        bool attached = XShmAttach(d, &shm_);
        XSync(d, False);
        // Marked for removal now: the segment goes away with the last detach, even on a crash.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
        if (!attached || x_error_count(d) != errors_before) return drop_shm();
        shm_attached_ = true;
        return {};
    }

    uint32_t width() const override { return width_; }
    uint32_t height() const override { return height_; }

    // Each grab runs a few milliseconds after a wake-up; a short slice lets it pre-empt threads
    // that run out the default one (a game's, the encoder's) instead of queueing behind them.
    void enter_grabbing_thread() override { (void)shorten_calling_thread_slice(kGrabSlice); }

    Result<const BgraFrame*> grab() override {
        auto view = grab_view();
        if (!view) return view.error();
        const size_t row = size_t(width_) * 4;
        frame_.width = width_;
        frame_.height = height_;
        frame_.pixels.resize(row * height_);
        if (view->stride == row) {
            std::memcpy(frame_.pixels.data(), view->pixels, row * height_);
        } else {
            for (uint32_t y = 0; y < height_; ++y) {
                std::memcpy(frame_.pixels.data() + row * y, view->pixels + view->stride * y, row);
            }
        }
        return &frame_;
    }

    Result<BgraView> grab_view() override {
        Display* d = display_.get();
        Window root = DefaultRootWindow(d);
        XImage* image = image_;
        if (shm_attached_) {
            if (!XShmGetImage(d, root, image_, x_, y_, AllPlanes)) {
                return AppError::message("the X server refused the screen grab");
            }
        } else {
            if (plain_image_ != nullptr) XDestroyImage(plain_image_);
            int errors_before = x_error_count(d);
            plain_image_ = XGetImage(d, root, x_, y_, width_, height_, AllPlanes, ZPixmap);
            if (plain_image_ == nullptr || x_error_count(d) != errors_before) {
                if (plain_image_ != nullptr) XDestroyImage(plain_image_);
                plain_image_ = nullptr;
                return AppError::message("the X server refused the screen grab");
            }
            image = plain_image_;
        }
        if (image->bits_per_pixel != 32) {
            return AppError::message("unsupported screen depth (" +
                                     std::to_string(image->bits_per_pixel) + " bits a pixel)");
        }
        auto* pixels = reinterpret_cast<uint8_t*>(image->data);
        const size_t stride = size_t(image->bytes_per_line);
        // Drawn into the grab's own memory, which the next grab overwrites whole.
        if (has_xfixes_) draw_cursor(d, pixels, width_, height_, stride, x_, y_);
        return BgraView{pixels, width_, height_, stride};
    }

  private:
    Status drop_shm() {
        if (image_ != nullptr) {
            image_->data = nullptr;
            XDestroyImage(image_);
            image_ = nullptr;
        }
        if (shm_.shmaddr != nullptr && shm_.shmaddr != reinterpret_cast<char*>(-1)) {
            shmdt(shm_.shmaddr);
        }
        shm_.shmaddr = nullptr;
        return {};
    }

    DisplayPtr display_;
    int32_t x_, y_;
    uint32_t width_, height_;
    XShmSegmentInfo shm_{};
    XImage* image_ = nullptr;
    // The last picture of a grab without shared memory, kept until the next grab.
    XImage* plain_image_ = nullptr;
    bool shm_attached_ = false;
    bool has_xfixes_ = false;
    BgraFrame frame_;
};

// The root window's size as the server sees it now.
bool root_size(Display* d, int64_t& width, int64_t& height) {
    Window root_return;
    int x, y;
    unsigned w, h, border, depth;
    if (!XGetGeometry(d, DefaultRootWindow(d), &root_return, &x, &y, &w, &h, &border, &depth)) {
        return false;
    }
    width = w;
    height = h;
    return true;
}

bool rect_on_root(Display* d, int32_t x, int32_t y, uint32_t width, uint32_t height,
                  int64_t& root_w, int64_t& root_h) {
    if (!root_size(d, root_w, root_h)) return false;
    return width > 0 && height > 0 && x >= 0 && y >= 0 && int64_t(x) + width <= root_w &&
           int64_t(y) + height <= root_h;
}

}  // namespace

struct X11ScreenSource::Pool {
    static constexpr size_t kMaxIdle = 4;
    std::mutex mutex;
    std::vector<std::unique_ptr<X11Grabber>> idle;
    // The grant last written to the log: every recorded segment asks again, the log tells only
    // what changed.
    std::optional<PriorityGrant> logged_grant;

    void log_priority(const PriorityOutcome& outcome) {
        {
            std::lock_guard lock(mutex);
            if (logged_grant == outcome.grant) return;
            logged_grant = outcome.grant;
        }
        const std::string at =
            "[capture] the screen grab runs at nice " + std::to_string(outcome.nice);
        switch (outcome.grant) {
            case PriorityGrant::direct:
                log_line(at + " (set directly)");
                break;
            case PriorityGrant::realtime_kit:
                log_line(at + " (lent by RealtimeKit)");
                break;
            case PriorityGrant::unchanged:
                log_line(at + " (as the thread that started it runs)");
                break;
            case PriorityGrant::refused:
                log_line(at + ", not raised: " + outcome.refusal);
                break;
        }
    }

    std::unique_ptr<X11Grabber> take(int32_t x, int32_t y, uint32_t width, uint32_t height) {
        std::lock_guard lock(mutex);
        for (auto it = idle.begin(); it != idle.end(); ++it) {
            if ((*it)->x() == x && (*it)->y() == y && (*it)->width() == width &&
                (*it)->height() == height) {
                auto grabber = std::move(*it);
                idle.erase(it);
                return grabber;
            }
        }
        return nullptr;
    }
    void give_back(std::unique_ptr<X11Grabber> grabber) {
        std::lock_guard lock(mutex);
        if (idle.size() >= kMaxIdle) idle.erase(idle.begin());
        idle.push_back(std::move(grabber));
    }
};

namespace {

// Hands its grabber back to the pool when released.
class PooledGrabber final : public ScreenGrabber {
  public:
    PooledGrabber(std::weak_ptr<X11ScreenSource::Pool> pool, std::unique_ptr<X11Grabber> inner)
        : pool_(std::move(pool)), inner_(std::move(inner)) {}
    ~PooledGrabber() override {
        if (auto pool = pool_.lock()) pool->give_back(std::move(inner_));
    }
    uint32_t width() const override { return inner_->width(); }
    uint32_t height() const override { return inner_->height(); }
    Result<const BgraFrame*> grab() override { return inner_->grab(); }
    Result<BgraView> grab_view() override { return inner_->grab_view(); }
    void enter_grabbing_thread() override { inner_->enter_grabbing_thread(); }
    // A grab due every few milliseconds waits behind a game's threads at the same nice value;
    // a raised nice value puts it ahead of them. Where none is granted the thread keeps its
    // short slice.
    void raise_grabbing_thread_priority() override {
        PriorityOutcome outcome = raise_calling_thread_priority();
        if (auto pool = pool_.lock()) pool->log_priority(outcome);
    }

  private:
    std::weak_ptr<X11ScreenSource::Pool> pool_;
    std::unique_ptr<X11Grabber> inner_;
};

}  // namespace

X11ScreenSource::X11ScreenSource(std::string display_name)
    : display_name_(std::move(display_name)), pool_(std::make_shared<Pool>()) {}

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
    std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    Atom atom = XInternAtom(d, selection.c_str(), False);
    return XGetSelectionOwner(d, atom) != None;
}

Result<std::unique_ptr<ScreenGrabber>> X11ScreenSource::open_grabber(int32_t x, int32_t y,
                                                                     uint32_t width,
                                                                     uint32_t height) {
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
    auto grabber = std::make_unique<X11Grabber>(std::move(*display), x, y, width, height);
    if (auto ok = grabber->init(); !ok) return ok.error();
    return std::unique_ptr<ScreenGrabber>(
        std::make_unique<PooledGrabber>(pool_, std::move(grabber)));
}

}  // namespace zorvo
