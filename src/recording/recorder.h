#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "capture/area_crop.h"
#include "capture/region.h"
#include "core/result.h"

namespace zorvo {

struct AppHandle;
struct RecordedAudio;
struct RecordingSession;

// The output height the `resolution` setting asks for on a display of even_height rows: 720,
// 1080 or 1440 when below the display's height, else 0 (keep the size). Exact texts only.
uint32_t scale_height_for(const std::string& resolution, uint32_t even_height);

// Starts a recording of the primary display (the monitor at 0,0), whole or of the region: the
// sound first, then the video, so the sound covers the first frame (see start_recording_capture).
// Errors: "already recording", kRecordingAlreadyStarting, kLastRecordingStopping (while a stop
// ends the capture; a recording that is only being finished does not hold the slot), "Failed to
// find the specified monitor.", "Failed to get monitor information.", the area's refusal, or "The
// recording did not start: " and the capture start's text. A failed start is logged, leaves
// nothing running and no file, and the slot idle.
Status begin_recording(AppHandle& app, const std::optional<Region>& region);

// The re-encode's arguments (before the encoder options and the output): constant frame rate,
// and the crop of an area or the scale of a whole display.
std::vector<std::string> recording_encode_args(const RecordingSession& session,
                                               const std::optional<AreaCrop>& crop);

// Stops the running recording and turns it into its final MP4, which is made under a temporary
// name the library does not list and takes the output's name only once it decodes. Once the
// capture and the sound have ended, the recording counts as finishing, not recording: the slot is
// free for the next recording, which may run beside this finishing. The finishing's end is told
// whatever the outcome. The frames its capture kept and lost are logged; losses that
// show are told as a "capture-notice" once the recorder is idle. Errors: "not recording", "no
// active recording", the capture stop's, the waits', validation, ffmpeg and mux texts. A failure
// keeps the best video made so far (the re-encode when it decodes, else the raw file) in the videos
// folder under the output's file name and adds ". The unfinished recording was kept as <path>" to
// the error; the sound files stay where they were recorded, the error names them in full, and the
// next start adds them to the kept file (recover_unfinished_captures). That text is also told
// with tell_about_files.
Result<std::filesystem::path> stop_and_encode(AppHandle& app);

// Turns a recording's raw file and sound into its final video at s.output_path, as stop_and_encode
// does once the capture stopped: the re-encode (cropped to `crop` when there is one), then the
// sound muxed in, checked before it takes the name; the raw file, the sound, its folder and the
// recording's note go once it is placed. `playable` follows the best file made so far: the raw
// file, then the re-encode once it decodes.
Result<std::filesystem::path> encode_recording(AppHandle& app, RecordingSession& s,
                                               const RecordedAudio& audio,
                                               const std::optional<AreaCrop>& crop,
                                               std::filesystem::path& playable);

// What a finishing that could not be done tells of the sound it leaves beside the recording's
// note for the next start, in full: "Its sound is kept as <files>; Zorvo adds it to the recording
// when it next starts".
std::string sound_left_for_next_start(const RecordedAudio& audio);

// stop_and_encode, then the final file through after_capture. A long job: its callers run it on
// the blocking pool (the stop command, the tray's stop), never on a worker.
Status finish_recording(AppHandle& app);

}  // namespace zorvo
