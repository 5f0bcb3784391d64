#pragma once

#include <cstdint>
#include <string>

namespace zorvo {

// The five global shortcut texts, in the accelerator grammar of the hotkey parser.
struct Hotkeys {
    std::string screenshot = "F7";
    std::string save_clip = "F8";
    std::string record = "F9";
    std::string region_screenshot = "F6";
    std::string record_area = "F10";

    bool operator==(const Hotkeys&) const = default;
};

// The user's settings; field order is the order of settings.json. Defaults are the values below.
struct Settings {
    Hotkeys hotkeys;
    uint32_t clip_length_sec = 30;
    uint32_t fps = 60;
    std::string resolution = "1080p";
    std::string privacy = "unlisted";
    bool autostart = false;
    bool review_before_upload = false;
    std::string storage = "disk";
    bool buffer_enabled = false;
    bool discord_rpc_enabled = true;
    bool prefer_h264 = true;
    std::string codec = "auto";
    bool record_system_audio = true;
    bool record_microphone = false;
    bool copy_after_capture = true;

    bool operator==(const Settings&) const = default;
};

// Captures go to the media folder only while storage is exactly "disk".
inline bool stores_on_disk(const Settings& s) {
    return s.storage == "disk";
}
// Every re-encode uses the software encoder only while codec is exactly "software".
inline bool forces_software_codec(const Settings& s) {
    return s.codec == "software";
}

// The clip length the buffer and clip saving work with: at least 5 s, and at most an hour so a
// stray value cannot fill the disk with segments.
inline constexpr uint32_t kMinClipLengthSec = 5;
inline constexpr uint32_t kMaxClipLengthSec = 3600;
uint32_t effective_clip_length_sec(uint32_t clip_length_sec);

// The frame rate recordings use: 0 means 60; otherwise 1..240.
inline constexpr uint32_t kMaxFps = 240;
uint32_t effective_fps(uint32_t fps);

}  // namespace zorvo
