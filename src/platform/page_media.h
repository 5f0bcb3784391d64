#pragma once

#include <cstdint>
#include <string>

namespace zorvo {

// A video stream as ffmpeg names it: its codec ("h264", "hevc", "av1", "vp9") and its pixel
// format ("yuv420p", "yuv420p10le", "yuv444p"; empty when unknown), which holds its bit depth and
// chroma, the parts of a profile that decoders refuse.
struct VideoFormat {
    std::string codec;
    std::string pixel_format;

    bool operator==(const VideoFormat&) const = default;
};

// What the pages' media elements can show: the clip editor plays a clip as it is only when its
// player decodes it, and shows a picture as it is only when its decoder takes its size.
class PageMedia {
  public:
    virtual ~PageMedia() = default;
    virtual bool plays(const VideoFormat& video) const = 0;
    virtual bool shows_picture(uint32_t width, uint32_t height) const = 0;
};

}  // namespace zorvo
