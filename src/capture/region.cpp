/*
 * Parses a Region from JSON, given either as an object with named keys or as an array in field
 * order, and turns a Region into a pixel crop of an image. Both JSON forms look up each value's
 * slot in one name table and pass it to read_field by index, so an array position and an object
 * key reach the same field. region_crop scales the region's coordinates into image pixels, rounds
 * them with round_to_u32, and clamps the result to the image.
 */
#include "capture/region.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace zorvo {
namespace {

// A field's index here is also its position in the array form and picks its target in read_field;
// index 7 (monitor) is the only field that is not a double.
constexpr std::array<const char*, 12> kFieldNames = {"x",     "y",         "width",      "height",
                                                     "scale", "viewWidth", "viewHeight", "monitor",
                                                     "fracX", "fracY",     "fracW",      "fracH"};

AppError field_error(const char* field, const char* expected) {
    return AppError::message(std::string("invalid type for field `") + field +
                             "` of struct Region: expected " + expected);
}

Status read_field(size_t index, const Json& value, Region& region) {
    const char* name = kFieldNames[index];
    // monitor takes null (cleared), an unsigned integer, or a signed integer that is not negative,
    // so a 3 parsed as signed still goes through the check below.
    if (index == 7) {
        if (value.is_null()) {
            region.monitor.reset();
            return {};
        }
        if (!value.is_number_unsigned()) {
            if (value.is_number_integer() && value.get<int64_t>() >= 0) {
                region.monitor = value.get<uint64_t>();
                return {};
            }
            return field_error(name, "an unsigned integer or null");
        }
        region.monitor = value.get<uint64_t>();
        return {};
    }
    // Every other field takes any JSON number, integers included, read as a double.
    if (!value.is_number()) return field_error(name, "a number");
    double number = value.get<double>();
    // Ordered like kFieldNames; the nullptr at index 7 is never reached because monitor returns
    // above.
    double* fields[] = {&region.x,      &region.y,          &region.width,       &region.height,
                        &region.scale,  &region.view_width, &region.view_height, nullptr,
                        &region.frac_x, &region.frac_y,     &region.frac_w,      &region.frac_h};
    *fields[index] = number;
    return {};
}

}  // namespace

Result<Region> read_region(const Json& value) {
    Region region;
    if (value.is_array()) {
        // The first four values (x, y, width, height) are required, so a shorter array is refused;
        // a longer one has no slots left.
        if (value.size() < 4 || value.size() > 12) {
            return AppError::message("invalid length " + std::to_string(value.size()) +
                                     ", expected struct Region with 4 to 12 elements");
        }
        for (size_t i = 0; i < value.size(); ++i) {
            if (auto status = read_field(i, value[i], region); !status) return status.error();
        }
        return region;
    }
    if (!value.is_object()) return AppError::message("invalid type: expected struct Region");
    for (size_t i = 0; i < kFieldNames.size(); ++i) {
        auto found = value.find(kFieldNames[i]);
        if (found == value.end()) {
            // Only the first four keys are required; a missing later key keeps the Region default.
            if (i < 4) {
                return AppError::message(std::string("missing field `") + kFieldNames[i] + "`");
            }
            continue;
        }
        if (auto status = read_field(i, *found, region); !status) return status.error();
    }
    return region;
}

uint32_t round_to_u32(double value) {
    // NaN is tested on its own because it fails every comparison; for example 2.5 gives 3, while
    // -0.4 and 0 give 0.
    if (std::isnan(value) || value <= 0) return 0;
    double rounded = std::round(value);
    // Saturates before the cast, since converting a double beyond the u32 range is undefined.
    if (rounded >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(rounded);
}

Result<PixelRect> region_crop(uint32_t image_width, uint32_t image_height, double image_scale,
                              const Region& region) {
    double sx = image_scale;
    double sy = image_scale;
    // For example, a 3840-pixel-wide image with view_width 1920 gives sx = 2, so x = 100 becomes
    // left = 200.
    if (region.view_width > 0 && region.view_height > 0) {
        sx = double(image_width) / region.view_width;
        sy = double(image_height) / region.view_height;
    }
    PixelRect rect;
    rect.left = round_to_u32(region.x * sx);
    rect.top = round_to_u32(region.y * sy);
    uint32_t w = round_to_u32(region.width * sx);
    uint32_t h = round_to_u32(region.height * sy);
    // room is the space right of or below the start; a start past the image gives 0 and so the
    // error below. For example, image width 1000, left 900 and w 300 give width 100.
    uint32_t room_x = rect.left < image_width ? image_width - rect.left : 0;
    uint32_t room_y = rect.top < image_height ? image_height - rect.top : 0;
    rect.width = std::min(w, room_x);
    rect.height = std::min(h, room_y);
    if (rect.width == 0 || rect.height == 0) return AppError::message("invalid region");
    return rect;
}

}  // namespace zorvo
