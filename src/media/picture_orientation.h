#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zorvo {

// A photo's EXIF orientation, 1 to 8 as the tag numbers them; 1 shows the picture as stored.
constexpr int kStoredOrientation = 1;

// The bytes of a file from an offset: fewer, or none, where the file ends or cannot be read.
using ByteReader = std::function<std::string(uint64_t offset, size_t size)>;

// The orientation the pages show a picture in, since the user draws a crop on the picture as the
// page shows it: the web engine turns a JPEG by the first orientation tag in the first IFD of an
// "Exif" APP1 segment (before the picture data) that is a SHORT holding one value from 1 to 8,
// and leaves it as stored for any other form of the tag (a LONG or SLONG, as some cameras write
// it, or several values), which ffmpeg would read and turn. Anything but a JPEG, and a JPEG
// without such a tag, is as stored.
int exif_orientation(const ByteReader& read);
int exif_orientation(std::string_view file_bytes);

// The orientation of the picture in a file (as exif_orientation reads it); as stored when it
// cannot be read.
int picture_orientation(const std::filesystem::path& file);

// The ffmpeg filters that turn a stored picture as the orientation says, joined by ","; empty
// for one shown as stored.
std::string orientation_filters(int orientation);

}  // namespace zorvo
