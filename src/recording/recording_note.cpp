/*
 * Keeps a small JSON note per recording in the data folder's "recordings" subfolder, named after
 * the output's stem, and reads it back later. note_of takes the start's settings, add_stop_to_note
 * adds the stop's timings, and write_recording_note saves the note atomically, only logging a
 * failure. read_recording_note needs fps and scale_height and treats every other field as
 * optional, while remove_recording_note deletes the note quietly.
 */
#include "recording/recording_note.h"

#include <system_error>

#include "app/app_folders.h"
#include "core/atomic_file.h"
#include "core/json.h"
#include "core/log.h"
#include "recording/aligned_mux.h"
#include "recording/recording_session.h"

namespace zorvo {
namespace fs = std::filesystem;

namespace {

void put_seconds(Json& json, const char* key, const std::optional<double>& seconds) {
    // An absent value leaves no key at all, so a later read finds none and gives nullopt again.
    if (seconds) json[key] = *seconds;
}

std::optional<double> seconds_in(const Json& json, const char* key) {
    auto found = json.find(key);
    // A missing key or a non-number such as null gives nullopt rather than throwing, so a note
    // written before the stop still reads.
    if (found == json.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

}  // namespace

Result<fs::path> recording_note_path(AppHandle& app, const fs::path& output) {
    auto folder = local_app_subfolder(app, "recordings");
    if (!folder) return folder.error();
    // Only the last extension is dropped: output "a.b.mp4" gives "<folder>/a.b.json".
    return *folder / (output.stem().string() + ".json");
}

RecordingNote note_of(const RecordingSession& session, const std::optional<AreaCrop>& crop) {
    RecordingNote note;
    note.fps = session.fps;
    note.scale_height = session.scale_height;
    note.crop = crop;
    return note;
}

void add_stop_to_note(RecordingNote& note, const RecordedAudio& audio) {
    // With no sound recorded the leads keep what they held, while the picture's length is taken
    // either way.
    if (audio.any()) {
        note.lead_sec = audio.lead_sec;
        note.microphone_lead_sec = audio.microphone_lead_sec;
    }
    note.video_sec = audio.video_sec;
}

void write_recording_note(AppHandle& app, const fs::path& output, const RecordingNote& note) {
    Json json{{"fps", note.fps}, {"scale_height", note.scale_height}};
    if (note.crop) {
        json["crop"] = Json{{"x", note.crop->x},
                            {"y", note.crop->y},
                            {"width", note.crop->width},
                            {"height", note.crop->height}};
    }
    put_seconds(json, "lead_sec", note.lead_sec);
    put_seconds(json, "microphone_lead_sec", note.microphone_lead_sec);
    put_seconds(json, "video_sec", note.video_sec);
    if (note.kept_unencoded) json["kept_unencoded"] = true;
    auto path = recording_note_path(app, output);
    // A path that cannot be made becomes the same failed Status, so both failures share one log
    // line.
    Status written = path ? write_file_atomically(*path, dump_compact(json)) : Status(path.error());
    if (!written) {
        log_line("[recording] could not note how to finish " + output.string() + ": " +
                 fmt_error(written.error()));
    }
}

std::optional<RecordingNote> read_recording_note(const fs::path& file) {
    auto text = read_file(file);
    if (!text) return std::nullopt;
    auto parsed = parse_json(*text);
    if (!parsed || !parsed->value.is_object()) return std::nullopt;
    const Json& json = parsed->value;
    RecordingNote note;
    try {
        // These are required: a missing or mistyped field, or a crop lacking one of its four
        // fields, throws and makes the whole note unreadable.
        note.fps = json.at("fps").get<uint32_t>();
        note.scale_height = json.at("scale_height").get<uint32_t>();
        if (auto crop = json.find("crop"); crop != json.end() && crop->is_object()) {
            note.crop =
                AreaCrop{crop->at("x").get<int64_t>(), crop->at("y").get<int64_t>(),
                         crop->at("width").get<int64_t>(), crop->at("height").get<int64_t>()};
        }
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    note.lead_sec = seconds_in(json, "lead_sec");
    note.microphone_lead_sec = seconds_in(json, "microphone_lead_sec");
    note.video_sec = seconds_in(json, "video_sec");
    // An absent key reads as false.
    note.kept_unencoded = json.value("kept_unencoded", false) == true;
    return note;
}

void remove_recording_note(AppHandle& app, const fs::path& output) {
    auto path = recording_note_path(app, output);
    std::error_code ec;
    // Errors are ignored: a note that is already gone is no failure.
    if (path) fs::remove(*path, ec);
}

}  // namespace zorvo
