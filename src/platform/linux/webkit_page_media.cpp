#include "platform/linux/webkit_page_media.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace zorvo {

namespace {

// Decoded by gstreamer1.0-libav or -plugins-good and shown by WebKit's video sink. HEVC and AV1
// have no decoder among them, and other bit depths and chroma layouts are not shown reliably.
constexpr std::array<std::string_view, 4> kPlayedCodecs = {"h264", "vp8", "vp9", "theora"};
constexpr std::array<std::string_view, 2> kPlayedPixelFormats = {"yuv420p", "yuvj420p"};

// WebKit's image decoders refuse a picture of more pixels than this, whatever its format.
constexpr uint64_t kMostPicturePixels = (uint64_t{1} << 29) - 1;

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

bool WebkitPageMedia::plays(const VideoFormat& video) const {
    return listed(kPlayedCodecs, video.codec) && listed(kPlayedPixelFormats, video.pixel_format);
}

bool WebkitPageMedia::shows_picture(uint32_t width, uint32_t height) const {
    return uint64_t{width} * height <= kMostPicturePixels;
}

}  // namespace zorvo
