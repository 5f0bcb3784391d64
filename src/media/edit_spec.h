#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace zorvo {

// Pixel values are in the source picture after rotation and mirroring (a photo as its EXIF
// orientation turns it on the page); times in source seconds.
struct Crop {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct TextOverlay {
    std::string text;
    double x = 0;
    double y = 0;
    uint32_t size = 0;
    // "#" and six hexadecimal digits (leading "#" optional).
    std::string color;
    std::string font = "Arial";
};

struct RectangleOverlay {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::string color;
    double opacity = 0;
};

std::string default_export_format();

// One export from the clip editor.
struct EditSpec {
    double start = 0;
    double end = 0;
    std::optional<Crop> crop;
    int32_t rotate = 0;
    bool flip_h = false;
    bool flip_v = false;
    double speed = 1.0;
    bool mute = false;
    double volume = 1.0;
    std::vector<TextOverlay> text;
    std::vector<RectangleOverlay> rectangles;
    std::optional<uint32_t> scale_height;
    std::optional<std::string> aspect;
    std::string format = default_export_format();
    uint32_t crf = 23;
    bool is_image = false;
};

// The font families the editor offers; a text asking for any other is refused.
const std::vector<std::string>& allowed_fonts();

// Reads the editor's JSON (an object, or an array of the values in field order). Unknown keys
// are skipped; a missing required field, a value of the wrong type or range, a colour that is not
// six hexadecimal digits and a font outside allowed_fonts() are refused with a message that names
// the field.
Result<EditSpec> read_edit_spec(const Json& value);

}  // namespace zorvo
