#pragma once

#include "platform/page_media.h"

namespace zorvo {

// What WebKitGTK's media player and image decoders show with the GStreamer plugins the program
// depends on (base, good, libav): 8-bit 4:2:0 H.264, VP8, VP9 and Theora; pictures of at most
// 2^29 - 1 pixels.
class WebkitPageMedia final : public PageMedia {
  public:
    bool plays(const VideoFormat& video) const override;
    bool shows_picture(uint32_t width, uint32_t height) const override;
};

}  // namespace zorvo
