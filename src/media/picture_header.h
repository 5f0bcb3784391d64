#pragma once

#include <cstdint>
#include <optional>

#include "core/result.h"

namespace zorvo {

// What a still picture's header says, read without decoding it.
struct PictureHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    // An animated WebP, of which ffmpeg reads nothing.
    bool animated_webp = false;
};

// The header of the PNG, JPEG, GIF or WebP picture open at `fd`, read from its start whatever
// the descriptor's offset; none for another format or a header cut short.
std::optional<PictureHeader> read_picture_header(int fd);

// Refuses, before ffmpeg runs, a picture ffmpeg cannot read: an animated WebP ("Animated WebP is
// not supported"). Any other file passes.
Status check_picture_readable(int fd);

}  // namespace zorvo
