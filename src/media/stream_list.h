#pragma once

#include <optional>
#include <string_view>

#include "platform/page_media.h"

namespace zorvo {

// What ffmpeg's description of an input ("ffmpeg -i", on its standard error) tells of its
// streams: the first video stream that is a picture (an attached cover is none), and whether any
// stream is sound.
struct StreamList {
    std::optional<VideoFormat> video;
    bool sound = false;
};

StreamList read_stream_list(std::string_view description);

}  // namespace zorvo
