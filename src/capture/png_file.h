#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/result.h"

namespace zorvo {

// How hard the encoder works: screenshots favour speed (screen content compresses well with
// run-length coding), while the freeze image the overlay shows at once uses the fastest setting.
enum class PngSpeed { Fast, Fastest };

// Writes 8-bit RGBA pixels (rows without padding) as a PNG file, replacing any file at the path.
Status write_png_rgba(const std::filesystem::path& path, uint32_t width, uint32_t height,
                      std::span<const uint8_t> rgba, PngSpeed speed = PngSpeed::Fast);

}  // namespace zorvo
