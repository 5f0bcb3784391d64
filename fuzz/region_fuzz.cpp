// The region the selector page sends, read from any JSON, and the crop maths on it: a crop that
// is given always lies inside the picture, and an area recording's crop is even-sized.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "capture/area_crop.h"
#include "capture/region.h"
#include "core/json.h"
#include "fuzz_check.h"

namespace {

// Builds a monitor from the fuzz bytes: its position may be any 32-bit value, and its width and
// height run from -1 to 65536, so zero and negative sizes reach the crop code too.
zorvo::ScreenMonitor monitor_from(FuzzedDataProvider& input) {
    zorvo::ScreenMonitor monitor;
    monitor.x = input.ConsumeIntegral<int32_t>();
    monitor.y = input.ConsumeIntegral<int32_t>();
    monitor.width = input.ConsumeIntegralInRange<int32_t>(-1, 1 << 16);
    monitor.height = input.ConsumeIntegralInRange<int32_t>(-1, 1 << 16);
    return monitor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // Picture and frame sizes run from 0 to 65536, so an empty picture or frame is among the cases
    // tried.
    uint32_t image_width = input.ConsumeIntegralInRange<uint32_t>(0, 1 << 16);
    uint32_t image_height = input.ConsumeIntegralInRange<uint32_t>(0, 1 << 16);
    // The scale is any finite double that FuzzedDataProvider gives, zero and negatives included.
    double image_scale = input.ConsumeFloatingPoint<double>();
    zorvo::ScreenMonitor recorded = monitor_from(input);
    zorvo::ScreenMonitor other = monitor_from(input);
    uint32_t frame_width = input.ConsumeIntegralInRange<uint32_t>(0, 1 << 16);
    uint32_t frame_height = input.ConsumeIntegralInRange<uint32_t>(0, 1 << 16);
    // The bytes left after the numbers are the JSON; text the reader refuses, or a value
    // read_region refuses, ends the run with nothing checked.
    auto parsed = zorvo::parse_json(input.ConsumeRemainingBytesAsString());
    if (!parsed) return 0;
    auto region = zorvo::read_region(parsed->value);
    if (!region) return 0;

    auto rect = zorvo::region_crop(image_width, image_height, image_scale, *region);
    if (rect) {
        FUZZ_CHECK(rect->width > 0 && rect->height > 0);
        // Widening to 64 bits keeps left plus width from wrapping before the compare.
        FUZZ_CHECK(uint64_t(rect->left) + rect->width <= image_width);
        FUZZ_CHECK(uint64_t(rect->top) + rect->height <= image_height);
    }

    // The desktop is the box around the recorded monitor and one other, so the region may lie on
    // either or across both.
    auto desktop = zorvo::monitors_bounding_box({recorded, other});
    auto crop = zorvo::area_crop(*region, desktop, recorded, frame_width, frame_height);
    if (crop) {
        // For example, a 5 by 5 frame allows at most x 0 and width 4.
        FUZZ_CHECK(crop->x >= 0 && crop->y >= 0);
        FUZZ_CHECK(crop->width >= 2 && crop->height >= 2);
        FUZZ_CHECK(crop->x % 2 == 0 && crop->y % 2 == 0);
        FUZZ_CHECK(crop->width % 2 == 0 && crop->height % 2 == 0);
        FUZZ_CHECK(crop->x + crop->width <= int64_t(frame_width));
        FUZZ_CHECK(crop->y + crop->height <= int64_t(frame_height));
    }
    return 0;
}
