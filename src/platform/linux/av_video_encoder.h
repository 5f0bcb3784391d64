#pragma once

#include "platform/video_encoder.h"

namespace zorvo {

// Video files through libavcodec/libavformat: VAAPI (h264_vaapi / hevc_vaapi) when a render
// node answers, else libx264 / libx265; BGRA frames converted to 4:2:0, in horizontal bands on
// several threads where cores are left beside the encoder; MP4 written with the actual frame
// times (90 kHz clock).
class AvVideoEncoderFactory final : public VideoEncoderFactory {
  public:
    Result<std::unique_ptr<VideoEncoder>> create(const VideoEncoderSettings& settings) override;
};

}  // namespace zorvo
