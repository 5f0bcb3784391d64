#include "media/stream_list.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace zorvo {

namespace {

constexpr std::string_view kVideo = ": Video: ";
constexpr std::string_view kAudio = ": Audio: ";
constexpr std::string_view kAttachedCover = "(attached pic)";
// ffmpeg describes an input once it has read its headers: far sooner than this, unless it hangs.
constexpr std::chrono::seconds kProbeTimeLimit{60};

// A stream's fields as ffmpeg writes them, split at the commas outside parentheses:
// "h264 (High) (avc1 / 0x31637661)", "yuv420p(tv, progressive)", "64x48 [SAR 1:1 DAR 4:3]".
std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> out;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && depth > 0) --depth;
        if (text[i] == ',' && depth == 0) {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(text.substr(start));
    return out;
}

// The field's first word: up to a space or an opening parenthesis.
std::string first_word(std::string_view field) {
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    return std::string(field.substr(0, field.find_first_of(" (")));
}

}  // namespace

StreamList read_stream_list(std::string_view description) {
    StreamList list;
    size_t start = 0;
    while (start < description.size()) {
        size_t end = description.find('\n', start);
        if (end == std::string_view::npos) end = description.size();
        std::string_view line = description.substr(start, end - start);
        start = end + 1;
        line.remove_prefix(std::min(line.size(), line.find_first_not_of(' ')));
        if (!line.starts_with("Stream #")) continue;
        if (line.find(kAudio) != std::string_view::npos) list.sound = true;
        size_t video = line.find(kVideo);
        if (video == std::string_view::npos || list.video) continue;
        if (line.find(kAttachedCover) != std::string_view::npos) continue;
        auto parts = fields(line.substr(video + kVideo.size()));
        VideoFormat format;
        format.codec = first_word(parts[0]);
        if (parts.size() > 1) format.pixel_format = first_word(parts[1]);
        list.video = std::move(format);
    }
    return list;
}

Result<StreamList> probe_streams(const FfmpegContext& ffmpeg, const std::filesystem::path& input) {
    ProcessRequest probe;
    probe.program = ffmpeg.executable;
    probe.args = {"-i", path_text(input), "-hide_banner"};
    probe.time_limit = kProbeTimeLimit;
    probe.shared_fds = ffmpeg.shared_fds;
    auto listed = ffmpeg.processes.run(probe);
    if (!listed) return listed.error();
    return read_stream_list(lossy_text(listed->err));
}

}  // namespace zorvo
