#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/result.h"
#include "platform/screen_source.h"

namespace zorvo {

struct VideoEncoderSettings {
    std::filesystem::path output;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t fps = 60;
    // H.264 when true, HEVC when false.
    bool prefer_h264 = true;
    uint64_t bit_rate = 15'000'000;
    // The software encoder's speed preset.
    std::string preset = "ultrafast";
    // Try a hardware encoder before the software one.
    bool allow_hardware = true;
    // Written as fragments of half a second, each on disk at once, so that a process cut off
    // mid-file leaves every whole fragment readable.
    bool fragmented = false;
};

// Writes BGRA pictures into one video file (picture only). A picture goes in two steps: it is
// converted into one of the encoder's input pictures, then encoded. A caller can so convert on
// the grabbing thread, straight from the grab's memory, while earlier pictures are still being
// encoded on another thread.
class VideoEncoder {
  public:
    virtual ~VideoEncoder() = default;
    // How many converted pictures can wait to be encoded at once (at least one).
    virtual size_t input_slots() const = 0;
    // Converts the picture into input slot `slot` (below input_slots()), which must not hold a
    // picture waiting to be encoded. May run while another slot is being encoded.
    virtual Status load(size_t slot, const BgraView& picture) = 0;
    // Encodes the slot's picture; time_us counts from the first frame and increases. The slot
    // can be loaded again afterwards.
    virtual Status encode(size_t slot, int64_t time_us) = 0;
    // Makes the last picture last until end_us (from the first frame) instead of one frame
    // interval, so that files joined end to end keep each instant at its time. Before finish().
    virtual void end_picture_at(int64_t end_us) { (void)end_us; }
    // Ends the stream and completes the file. Called once; dropping an unfinished encoder
    // finishes it and ignores the result.
    virtual Status finish() = 0;
    // The codec in use, e.g. "libx264" or "h264_vaapi".
    virtual std::string codec_name() const = 0;
};

class VideoEncoderFactory {
  public:
    virtual ~VideoEncoderFactory() = default;
    // Creates (or empties) the file and readies the encoder.
    virtual Result<std::unique_ptr<VideoEncoder>> create(const VideoEncoderSettings& settings) = 0;
};

}  // namespace zorvo
