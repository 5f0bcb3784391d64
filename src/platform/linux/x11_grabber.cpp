/*
 * Captures a fixed screen rectangle into BGRA pictures. init probes XFixes and MIT-SHM and, where
 * it can, attaches a shared-memory segment that grab_view fills with XShmGetImage; otherwise each
 * grab_view fetches a fresh XGetImage. grab copies the view into a tightly packed frame. Refused
 * requests are noticed through the error router's counts. Without init, grabs take the plain path
 * and draw no cursor.
 */
#include "platform/linux/x11_grabber.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/linux/thread_slice.h"
#include "platform/linux/x11_cursor_blend.h"

namespace zorvo {
namespace {

// The grabbing thread's scheduler slice: about as long as one grab, against the kernel's default
// of about 3 ms.
constexpr std::chrono::nanoseconds kGrabSlice = std::chrono::milliseconds(1);

bool shm_mapped(const XShmSegmentInfo& shm) {
    return shm.shmaddr != nullptr && shm.shmaddr != reinterpret_cast<char*>(-1);
}

}  // namespace

X11Grabber::X11Grabber(DisplayPtr display, int32_t x, int32_t y, uint32_t width, uint32_t height)
    : display_(std::move(display)), x_(x), y_(y), width_(width), height_(height) {}

X11Grabber::~X11Grabber() {
    if (plain_image_ != nullptr) XDestroyImage(plain_image_);
    if (image_ != nullptr) {
        if (shm_attached_) XShmDetach(display_.get(), &shm_);
        XDestroyImage(image_);
    }
    if (shm_mapped(shm_)) shmdt(shm_.shmaddr);
}

Status X11Grabber::init() {
    Display* d = display_.get();
    int event_base = 0, error_base = 0;
    has_xfixes_ = XFixesQueryExtension(d, &event_base, &error_base);
    if (!XShmQueryExtension(d)) return {};  // plain XGetImage then
    Screen* screen = DefaultScreenOfDisplay(d);
    image_ = XShmCreateImage(d, DefaultVisualOfScreen(screen), DefaultDepthOfScreen(screen),
                             ZPixmap, nullptr, &shm_, width_, height_);
    if (image_ == nullptr) return {};
    // The segment is sized from the image's own row length, which may exceed width * 4.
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
    // Attach failures arrive asynchronously; XSync brings them through the router, so the count
    // comparison below sees them.
    int errors_before = x_error_count(d);
    bool attached = XShmAttach(d, &shm_);
    XSync(d, False);
    // Marked for removal now: the segment goes away with the last detach, even on a crash.
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    // A refused attach falls back to plain grabs rather than failing init.
    if (!attached || x_error_count(d) != errors_before) return drop_shm();
    shm_attached_ = true;
    return {};
}

void X11Grabber::enter_grabbing_thread() {
    (void)shorten_calling_thread_slice(kGrabSlice);
}

Result<const BgraFrame*> X11Grabber::grab() {
    auto view = grab_view();
    if (!view) return view.error();
    // Rows are packed tight: a 1920-pixel width gives 7680 bytes. When the server's stride already
    // matches, one copy moves the whole picture; otherwise each row is copied without its padding.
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

Result<BgraView> X11Grabber::grab_view() {
    Display* d = display_.get();
    Window root = DefaultRootWindow(d);
    XImage* image = image_;
    if (shm_attached_) {
        // Fills the attached image from the root window at the rectangle's top-left.
        if (!XShmGetImage(d, root, image_, x_, y_, AllPlanes)) {
            return AppError::message("the X server refused the screen grab");
        }
    } else {
        // The previous plain picture is freed only now, so a view returned from it stays readable
        // until the next grab.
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
    // Only 32-bit pixels match the four-byte layout that draw_cursor and the copies assume.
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

Status X11Grabber::drop_shm() {
    if (image_ != nullptr) {
        // Cleared first because XDestroyImage frees an image's data, which here is the shared
        // segment detached below.
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
    }
    if (shm_mapped(shm_)) shmdt(shm_.shmaddr);
    shm_.shmaddr = nullptr;
    return {};
}

bool rect_on_root(Display* d, int32_t x, int32_t y, uint32_t width, uint32_t height,
                  int64_t& root_w, int64_t& root_h) {
    Window root_return;
    int root_x, root_y;
    unsigned w, h, border, depth;
    if (!XGetGeometry(d, DefaultRootWindow(d), &root_return, &root_x, &root_y, &w, &h, &border,
                      &depth)) {
        return false;
    }
    root_w = w;
    root_h = h;
    // Sums are done in 64 bits. For example, x 100 with width 1820 ends at 1920, which fits a
    // 1920-wide root.
    return width > 0 && height > 0 && x >= 0 && y >= 0 && int64_t(x) + width <= root_w &&
           int64_t(y) + height <= root_h;
}

}  // namespace zorvo
