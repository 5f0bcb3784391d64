#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.h"
#include "media/ffmpeg_runner.h"
#include "platform/page_media.h"

namespace zorvo {

// What ffmpeg's description of an input ("ffmpeg -i", on its standard error) tells of its
// streams: the first video stream that is a picture (an attached cover is none), and whether any
// stream is sound.
struct StreamList {
    std::optional<VideoFormat> video;
    bool sound = false;

    bool sound_alone() const { return !video && sound; }
};

StreamList read_stream_list(std::string_view description);

// What a file with sound and no picture is told as, wherever a picture of it is asked for.
inline constexpr std::string_view kSoundWithoutPicture = "This file has sound but no picture";

// ffmpeg's description of the input it reads as `input` (a path_text), read as above; an error
// when ffmpeg could not be started.
Result<StreamList> probe_streams(const FfmpegContext& ffmpeg, const std::filesystem::path& input);

}  // namespace zorvo
