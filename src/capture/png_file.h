#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/result.h"

namespace zorvo {

// Writes 8-bit RGBA pixels (rows without padding) as a PNG file, replacing any file at the path.
// The picture takes the name only once it is whole on the disk (write_file_atomically); a write
// that fails leaves nothing, and on a full disk says so with the folder's path.
Status write_png_rgba(const std::filesystem::path& path, uint32_t width, uint32_t height,
                      std::span<const uint8_t> rgba);

}  // namespace zorvo
