#include "unit/recording/x_counter.h"

#include <X11/Xlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "unit/capture/system_servers.h"

namespace zorvo::testing {
namespace {

uint32_t grey(int level) {
    uint32_t v = uint32_t(level * 16 + 8);
    return v << 16 | v << 8 | v;
}

}  // namespace

int counter_of_luma(const uint8_t* luma) {
    int value = 0;
    for (int digit = kCounterDigits - 1; digit >= 0; --digit) {
        // Back to the painted grey (level * 16 + 8), whose level is then 8 greys either side.
        double grey = (double(luma[digit]) - 16.0) * 255.0 / 219.0;
        int level = std::clamp(int(std::floor(grey / 16.0)), 0, 15);
        value = value * 16 + level;
    }
    return value;
}

std::vector<int> read_counter(const std::string& file, const std::string& input_args,
                              int per_second, int max_frames) {
    // Four columns by two rows of 4:2:0 picture: the first four bytes of each frame's twelve are
    // the columns' mean luma. The picture keeps its format and range, which ffmpeg's conversions
    // to grey do not reliably do.
    constexpr size_t kFrameBytes = 12;
    std::string filters = "scale=" + std::to_string(kCounterDigits) + ":2:flags=area";
    if (per_second > 0) filters = "fps=" + std::to_string(per_second) + "," + filters;
    std::string limit = max_frames > 0 ? " -frames:v " + std::to_string(max_frames) : "";
    std::string bytes =
        run_output("ffmpeg -v error " + input_args + " -i '" + file + "'" + limit + " -vf " +
                   filters + " -f rawvideo -pix_fmt yuv420p - 2>/dev/null");
    std::vector<int> values;
    for (size_t at = 0; at + kFrameBytes <= bytes.size(); at += kFrameBytes) {
        values.push_back(counter_of_luma(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
    }
    return values;
}

Counter::Counter(const std::string& display, std::chrono::milliseconds step, int nice)
    : step_(step) {
    thread_ = std::thread([this, display, step, nice] {
        // Best effort: where the process may not raise it, the painter keeps its priority.
        if (nice != 0) (void)setpriority(PRIO_PROCESS, id_t(gettid()), nice);
        Display* d = XOpenDisplay(display.c_str());
        if (d == nullptr) return;
        Window root = DefaultRootWindow(d);
        GC gc = XCreateGC(d, root, 0, nullptr);
        XSetSubwindowMode(d, gc, IncludeInferiors);
        int width = DisplayWidth(d, DefaultScreen(d));
        int height = DisplayHeight(d, DefaultScreen(d));
        Pixmap picture = XCreatePixmap(d, root, unsigned(width), unsigned(height),
                                       unsigned(DefaultDepth(d, DefaultScreen(d))));
        const auto start = start_;
        for (int t = 0; !stop_;) {
            // Grey levels only (the picture's brightness survives encoding best), four bits a
            // column.
            for (int digit = 0; digit < kCounterDigits; ++digit) {
                int left = width * digit / kCounterDigits;
                int right = width * (digit + 1) / kCounterDigits;
                XSetForeground(d, gc, grey(t >> (4 * digit) & 15));
                XFillRectangle(d, picture, gc, left, 0, unsigned(right - left), unsigned(height));
            }
            XCopyArea(d, picture, root, gc, 0, 0, unsigned(width), unsigned(height), 0, 0);
            XSync(d, False);
            shown_.store(t % kCounterWrap);
            // The next value is the step the clock is in when it is painted: a painter woken late
            // skips the steps that passed, so the counter tells the time it was drawn at.
            std::this_thread::sleep_until(start + step * (t + 1));
            t = std::max(t + 1, int((std::chrono::steady_clock::now() - start) / step));
        }
        XFreePixmap(d, picture);
        XFreeGC(d, gc);
        XCloseDisplay(d);
    });
}

Counter::~Counter() {
    stop_ = true;
    thread_.join();
}

}  // namespace zorvo::testing
