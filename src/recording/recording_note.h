#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "capture/area_crop.h"
#include "core/result.h"

namespace zorvo {

struct AppHandle;
struct RecordedAudio;
struct RecordingSession;

// What a recording's finishing needs beyond its files, kept beside its sound in the data folder
// from its start until it is finished, so that a recording whose finishing never ran (a crash, a
// kill) or failed (a full disk) can be finished as it would have been at the next start.
struct RecordingNote {
    uint32_t fps = 60;
    uint32_t scale_height = 0;
    std::optional<AreaCrop> crop;
    // Known once the recording was stopped: where its sound lies against its first frame, and
    // how long its picture is.
    std::optional<double> lead_sec;
    std::optional<double> microphone_lead_sec;
    std::optional<double> video_sec;
    // The finishing failed and kept the raw capture under the recording's name: finishing it
    // later starts from that file.
    bool kept_unencoded = false;
};

// "<data>/recordings/<recording's file stem>.json".
Result<std::filesystem::path> recording_note_path(AppHandle& app,
                                                  const std::filesystem::path& output);

RecordingNote note_of(const RecordingSession& session, const std::optional<AreaCrop>& crop);
// Adds what the stop learnt of the sound and the picture.
void add_stop_to_note(RecordingNote& note, const RecordedAudio& audio);

// Writes the note of the recording whose output is `output`; a failure is logged, as the
// recording goes on without it.
void write_recording_note(AppHandle& app, const std::filesystem::path& output,
                          const RecordingNote& note);
// The note, when there is one that reads.
std::optional<RecordingNote> read_recording_note(const std::filesystem::path& file);
void remove_recording_note(AppHandle& app, const std::filesystem::path& output);

}  // namespace zorvo
