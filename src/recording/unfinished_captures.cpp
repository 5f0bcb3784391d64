#include "recording/unfinished_captures.h"

#include <sys/stat.h>

#include <array>
#include <map>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/app_folders.h"
#include "app/app_handle.h"
#include "app/events.h"
#include "app/settings_file.h"
#include "capture/audio_capture.h"
#include "core/atomic_file.h"
#include "core/clock.h"
#include "core/folder_entries.h"
#include "core/log.h"
#include "media/media_jobs.h"
#include "recording/aligned_mux.h"
#include "recording/recorder.h"
#include "recording/recording_note.h"
#include "recording/recording_session.h"

namespace zorvo {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kCapturePrefix = "zorvo-";
// What a recording's raw capture adds to its stem.
constexpr std::string_view kRawEnding = ".raw.mp4";
// What a final video that is still being made or checked adds (temp_output_path of the .mp4).
constexpr std::string_view kUncheckedEnding = ".tmp.mp4";
// Every ending a capture's files have while it is made: the raw file, the unchecked final, the
// recording's re-encode and the partial outputs of the steps that make the last two.
constexpr std::array<std::string_view, 5> kUnfinishedEndings = {
    kRawEnding, kUncheckedEnding, ".raw.video.tmp.mp4", ".tmp.tmp.mp4", ".raw.video.tmp.tmp.mp4"};
constexpr std::string_view kNoteEnding = ".json";

// An orphaned ffmpeg may still be writing a leftover file: it is looked at once its size has
// stood still this long, and left for the next start when it has not within the limit.
constexpr auto kStillFor = 2s;
constexpr auto kStillPoll = 250ms;
constexpr auto kStillLimit = 60s;

// The stem "zorvo-<digits>" of a name that is the stem followed by `ending`.
std::optional<std::string> capture_stem(std::string_view name, std::string_view ending) {
    if (!name.starts_with(kCapturePrefix) || !name.ends_with(ending)) return std::nullopt;
    std::string_view digits =
        name.substr(kCapturePrefix.size(), name.size() - kCapturePrefix.size() - ending.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(name.substr(0, name.size() - ending.size()));
}

// Whether the stem's time comes before `before` (Unix nanoseconds, as decimal texts).
bool named_before(const std::string& stem, const std::string& before) {
    std::string_view digits = std::string_view(stem).substr(kCapturePrefix.size());
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (digits.size() != before.size()) return digits.size() < before.size();
    return digits < before;
}

// Whether anything, a dangling link too, has the name.
bool is_there(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// `wanted`, or the first of "<stem>-2<ext>", "<stem>-3<ext>", ... that nothing holds: a
// recovered file never takes the place of another.
fs::path free_name(const fs::path& wanted) {
    if (!is_there(wanted)) return wanted;
    for (int n = 2;; ++n) {
        fs::path other = wanted.parent_path() / (wanted.stem().string() + "-" + std::to_string(n) +
                                                 wanted.extension().string());
        if (!is_there(other)) return other;
    }
}

// Renames, or copies and removes where the two lie on different file systems; never over another
// file, and on the disk before the caller removes what the file was made from and tells the user.
Status move_file(const fs::path& from, const fs::path& to) {
    return move_durably(from, to);
}

// Waits until nothing writes the file any more; false when it still changes at the limit.
bool stands_still(const fs::path& file) {
    const auto limit = std::chrono::steady_clock::now() + kStillLimit;
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    auto still_since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < limit) {
        if (std::chrono::steady_clock::now() - still_since >= kStillFor) return true;
        std::this_thread::sleep_for(kStillPoll);
        auto now = fs::file_size(file, ec);
        if (ec) return true;
        if (now != size) {
            size = now;
            still_since = std::chrono::steady_clock::now();
        }
    }
    return false;
}

// Whether the file changed within ffmpeg's stall limit: an orphaned ffmpeg may still be writing
// it, so a file that does not decode yet is neither judged nor moved.
bool recently_written(const fs::path& file) {
    std::error_code ec;
    auto written = fs::last_write_time(file, ec);
    return !ec && fs::file_time_type::clock::now() - written < kFfmpegStallLimit;
}

// Where the things one unfinished capture may have left lie.
struct Leftover {
    std::string stem;
    // Its video files: the videos folder, or the captures folder of one meant for upload.
    fs::path folder;
    fs::path videos;
    fs::path sound_folder;
    fs::path note;

    fs::path file(std::string_view ending) const { return folder / (stem + std::string(ending)); }
    fs::path raw() const { return file(kRawEnding); }
    fs::path unchecked() const { return file(kUncheckedEnding); }
    // Where it is shown: its own name in the videos folder.
    fs::path shown() const { return videos / (stem + ".mp4"); }
};

// The sound files the capture left, as its finishing takes them.
RecordedAudio sound_of(const Leftover& left) {
    RecordedAudio audio;
    if (is_regular(left.sound_folder / kSystemSoundFile)) {
        audio.system = left.sound_folder / kSystemSoundFile;
    }
    if (is_regular(left.sound_folder / kMicrophoneSoundFile)) {
        audio.microphone = left.sound_folder / kMicrophoneSoundFile;
    }
    return audio;
}

// Where the sound lies against a picture of `picture_seconds`: as the stop noted it, or else told
// from the end, as the capture and the sound were cut off together.
void place_left_sound(RecordedAudio& audio, const std::optional<RecordingNote>& note,
                      double picture_seconds) {
    if (note && note->lead_sec) {
        audio.lead_sec = *note->lead_sec;
        audio.microphone_lead_sec = note->microphone_lead_sec;
        // The picture on disk ends where the finishing ends it, which is earlier than the stop
        // counted when the disk filled.
        audio.video_sec =
            picture_seconds > 0 ? std::optional<double>(picture_seconds) : note->video_sec;
        return;
    }
    auto lead_of = [&](const std::optional<fs::path>& wav) -> std::optional<double> {
        if (!wav) return std::nullopt;
        auto seconds = wav_seconds(*wav);
        return seconds ? std::optional<double>(*seconds - picture_seconds) : std::nullopt;
    };
    auto system = lead_of(audio.system);
    auto mic = lead_of(audio.microphone);
    audio.lead_sec = system ? *system : mic.value_or(0.0);
    audio.microphone_lead_sec = system ? mic : std::nullopt;
    if (picture_seconds > 0) audio.video_sec = picture_seconds;
}

class Recovery {
  public:
    explicit Recovery(AppHandle& app) : app_(app), ffmpeg_(ffmpeg_context(app)) {
        options_.nice_increment = kBackgroundNice;
    }

    // What became of the capture, for the user; none when nothing they see changed.
    std::optional<std::string> recover(const Leftover& left) {
        note_ = read_recording_note(left.note);
        std::optional<std::string> told;
        bool finished = false;
        if (is_there(left.unchecked())) {
            if (!stands_still(left.unchecked())) {
                log_line("[recovery] " + left.unchecked().string() +
                         " is still being written; it is left for the next start");
                return std::nullopt;
            }
            told = settle_unchecked(left, finished);
        }
        for (std::string_view ending : kUnfinishedEndings) {
            if (ending != kRawEnding && ending != kUncheckedEnding)
                remove_quietly(left.file(ending));
        }
        if (finished) {
            drop_recording_leftovers(left);
            return told;
        }
        if (is_there(left.raw())) return finish_raw(left, left.raw());
        if (told) return told;
        return add_sound(left);
    }

  private:
    // A final video under its temporary name: named when it decodes. One that does not is
    // removed when its raw file is there to make it again, else settled as a clip.
    std::optional<std::string> settle_unchecked(const Leftover& left, bool& finished) {
        const bool from_raw = is_there(left.raw());
        if (validate_output(ffmpeg_, left.unchecked(), "video", options_)) {
            fs::path shown = free_name(left.shown());
            if (Status moved = move_file(left.unchecked(), shown); !moved) {
                return "A video Zorvo had not finished naming stays as " +
                       left.unchecked().string() + ": it could not be named " + shown.string() +
                       " (" + fmt_error(moved.error()) + ").";
            }
            finished = true;
            log_line("[recovery] " + left.unchecked().string() + " decodes and is now " +
                     shown.string());
            return std::string(from_raw ? "A recording Zorvo had not finished"
                                        : "A clip Zorvo had not finished saving") +
                   " is saved as " + shown.string() + ".";
        }
        if (from_raw) {
            remove_quietly(left.unchecked());
            return std::nullopt;
        }
        auto clip = settle_unplaced_clip(ffmpeg_, left.unchecked(), free_name(left.shown()),
                                         ClipWriter::MayRun, options_);
        if (clip && clip->left_for_later) return std::nullopt;
        if (!clip || !clip->kept_as) {
            return "A clip Zorvo had not finished saving held no picture and was removed.";
        }
        return "A clip Zorvo had not finished saving was kept as " + clip->kept_as->string() +
               "; it may not play to its end.";
    }

    // The raw file, or a kept raw file, finished as its stop would have; on failure the best file
    // made is kept under the recording's name and the sound beside it.
    std::string finish_raw(const Leftover& left, const fs::path& raw) {
        RecordedAudio audio = sound_of(left);
        auto contents = probe_contents(ffmpeg_, raw, options_);
        if (contents && contents->video_frames == 0) {
            // Cut off before its first picture was written: there is nothing to keep of it.
            remove_quietly(raw);
            log_line("[recovery] removed " + raw.string() + ", which held no picture");
            if (!audio.any()) {
                remove_quietly(left.note);
                return "A recording Zorvo had not finished held no picture and was removed.";
            }
            return "A recording Zorvo had not finished held no picture." +
                   sound_made_visible(left, audio);
        }
        place_left_sound(audio, note_, contents ? contents->video_seconds : 0.0);
        RecordingSession session;
        session.raw_path = raw;
        session.output_path = free_name(left.shown());
        if (audio.any()) session.audio_folder = left.sound_folder;
        session.fps = note_ ? note_->fps : effective_fps(load_settings(app_).fps);
        session.scale_height = note_ ? note_->scale_height : 0;
        std::optional<AreaCrop> crop = note_ ? note_->crop : std::nullopt;
        fs::path playable = raw;
        auto finished = encode_recording(app_, session, audio, crop, playable);
        if (finished) {
            drop_recording_leftovers(left);
            log_line("[recovery] finished " + raw.string() + " as " + finished->string());
            return "A recording Zorvo had not finished was finished and saved as " +
                   finished->string() + ".";
        }
        log_line("[recovery] could not finish " + raw.string() + ": " +
                 fmt_error(finished.error()));
        const fs::path intermediate = raw.parent_path() / (left.stem + ".raw.video.tmp.mp4");
        for (const fs::path& made : {temp_output_path(session.output_path),
                                     temp_output_path(temp_output_path(session.output_path)),
                                     temp_output_path(intermediate)}) {
            remove_quietly(made);
        }
        std::string text = "A recording Zorvo had not finished could not be finished (" +
                           fmt_error(finished.error()) + ").";
        // On a full disk the sound waits for a later start with room, which adds it to the
        // picture under the recording's name only once the note says what that picture is.
        const bool waits =
            waits_for_room(audio, finished.error()) && session.output_path == left.shown();
        fs::path kept = playable;
        if (!waits ||
            noted_as_kept(left, note_.value_or(note_of(session, crop)), playable == raw)) {
            if (Status moved = move_file(playable, session.output_path); moved) {
                kept = session.output_path;
                for (const fs::path& made : {raw, intermediate}) {
                    if (made != playable) remove_quietly(made);
                }
            }
        }
        text += " Its picture is kept as " + kept.string();
        text += audio.any() ? ", without sound." : ".";
        return text +
               (waits ? sound_waiting_for_room(left, audio) : sound_made_visible(left, audio));
    }

    // A recording kept without its sound gets it; a kept raw file is finished.
    std::optional<std::string> add_sound(const Leftover& left) {
        RecordedAudio audio = sound_of(left);
        std::optional<fs::path> picture;
        for (const fs::path& folder : {left.videos, left.folder}) {
            if (is_regular(folder / (left.stem + ".mp4"))) picture = folder / (left.stem + ".mp4");
        }
        if (picture && note_ && note_->kept_unencoded) {
            fs::path raw = picture->parent_path() / (left.stem + std::string(kRawEnding));
            if (!is_there(raw) && move_file(*picture, raw)) return finish_raw(left, raw);
        }
        if (!audio.any()) {
            remove_quietly(left.note);
            return std::nullopt;
        }
        if (!picture) {
            return "The sound of a recording Zorvo had not finished has no picture left." +
                   sound_made_visible(left, audio);
        }
        auto contents = probe_contents(ffmpeg_, *picture, options_);
        if (contents && contents->has_sound) {
            // The finishing was done; only its clean-up was cut off.
            drop_recording_leftovers(left);
            return std::nullopt;
        }
        place_left_sound(audio, note_, contents ? contents->video_seconds : 0.0);
        const fs::path unchecked = temp_output_path(*picture);
        Status muxed = mux_aligned(ffmpeg_, *picture, audio, unchecked, options_);
        if (muxed) muxed = place_checked(ffmpeg_, unchecked, *picture, "video", options_);
        if (muxed) {
            drop_recording_leftovers(left);
            log_line("[recovery] added the sound to " + picture->string());
            return "The sound of the recording " + picture->string() + " was added to it.";
        }
        remove_quietly(unchecked);
        remove_quietly(temp_output_path(unchecked));
        log_line("[recovery] could not add the sound to " + picture->string() + ": " +
                 fmt_error(muxed.error()));
        return "The sound of the recording " + picture->string() + " could not be added to it (" +
               fmt_error(muxed.error()) + ")." +
               (waits_for_room(audio, muxed.error()) ? sound_waiting_for_room(left, audio)
                                                     : sound_made_visible(left, audio));
    }

    // Whether the sound of a capture that could not be finished for `cause` waits for room: on a
    // full disk it stays beside the note, as the recording's own finishing leaves it there.
    static bool waits_for_room(const RecordedAudio& audio, const AppError& cause) {
        return audio.any() && no_room_said_in(fmt_error(cause)).has_value();
    }

    // Whether the note a later start reads says if the picture kept under the recording's name is
    // the raw capture, which it finishes (`unencoded`), or the re-encode, to which it only adds the
    // sound: as read at this start, or written now from `note`. Taken for the other, the raw
    // capture would lack its crop or scale and the re-encode would get them twice. On a disk that
    // is still full the write may fail: the picture then keeps the name a later start finds.
    bool noted_as_kept(const Leftover& left, RecordingNote note, bool unencoded) {
        if ((note_ && note_->kept_unencoded) == unencoded) return true;
        note.kept_unencoded = unencoded;
        write_recording_note(app_, left.shown(), note);
        auto written = read_recording_note(left.note);
        return written && written->kept_unencoded == unencoded;
    }

    // Says where the sound that waits for room lies, in full.
    std::string sound_waiting_for_room(const Leftover& left, const RecordedAudio& audio) {
        log_line("[recovery] the sound of " + left.stem + " waits beside its note for room");
        return " " + sound_left_for_next_start(audio) + ".";
    }

    // Moves the sound files beside the videos, where the user finds them, and says where they
    // are.
    std::string sound_made_visible(const Leftover& left, const RecordedAudio& audio) {
        if (!audio.any()) {
            remove_quietly(left.note);
            return "";
        }
        std::string where;
        for (const auto& [wav, part] : {std::pair{&audio.system, "-system.wav"},
                                        std::pair{&audio.microphone, "-microphone.wav"}}) {
            if (!wav->has_value()) continue;
            fs::path shown = free_name(left.videos / (left.stem + part));
            fs::path kept = **wav;
            if (move_file(**wav, shown)) kept = shown;
            where += (where.empty() ? "" : " and ") + kept.string();
        }
        remove_quietly(left.sound_folder);
        remove_quietly(left.note);
        return " Its sound is kept as " + where + ".";
    }

    // What a finished recording was made from.
    void drop_recording_leftovers(const Leftover& left) {
        remove_quietly(left.raw());
        remove_quietly(left.file(".raw.video.tmp.mp4"));
        std::error_code ec;
        fs::remove_all(left.sound_folder, ec);
        remove_quietly(left.note);
    }

    AppHandle& app_;
    FfmpegContext ffmpeg_;
    FfmpegRunOptions options_;
    std::optional<RecordingNote> note_;
};

// Every unfinished capture in the folders, by stem.
std::map<std::string, Leftover> find_leftovers(AppHandle& app, const std::string& before) {
    std::map<std::string, Leftover> found;
    auto videos = videos_folder(app);
    auto sounds = local_app_subfolder(app, "recordings");
    if (!videos || !sounds) return found;
    auto add = [&](const std::string& stem, const fs::path& folder) {
        if (!named_before(stem, before)) return;
        auto [at, added] = found.try_emplace(stem);
        Leftover& left = at->second;
        if (added) {
            left = {stem, *videos, *videos, *sounds / stem,
                    *sounds / (stem + std::string(kNoteEnding))};
        }
        if (!folder.empty()) left.folder = folder;
    };
    std::vector<fs::path> folders{*videos};
    if (auto captures = captures_dir(app); captures && *captures != *videos) {
        folders.push_back(*captures);
    }
    for (const fs::path& folder : folders) {
        for_each_folder_entry(folder, [&](int, const char* name) {
            for (std::string_view ending : kUnfinishedEndings) {
                // A longer ending also ends in ".tmp.mp4"; its stem then holds more than digits.
                if (auto stem = capture_stem(name, ending)) {
                    add(*stem, folder);
                    break;
                }
            }
        });
    }
    for_each_folder_entry(*sounds, [&](int, const char* name) {
        if (auto stem = capture_stem(name, kNoteEnding)) add(*stem, {});
        if (auto stem = capture_stem(name, "")) add(*stem, {});
    });
    return found;
}

}  // namespace

std::optional<UnplacedClip> settle_unplaced_clip(const FfmpegContext& ffmpeg,
                                                 const fs::path& unchecked, const fs::path& target,
                                                 ClipWriter writer,
                                                 const FfmpegRunOptions& options) {
    if (!is_there(unchecked)) return std::nullopt;
    if (writer == ClipWriter::MayRun && recently_written(unchecked)) {
        log_line("[recovery] " + unchecked.string() +
                 " does not decode yet and was written lately; it is left for a later start");
        return UnplacedClip{std::nullopt, true};
    }
    auto contents = probe_contents(ffmpeg, unchecked, options);
    if (!contents || contents->video_frames == 0) {
        remove_quietly(unchecked);
        log_line("[recovery] removed " + unchecked.string() + ", which held no picture");
        return UnplacedClip{};
    }
    if (Status moved = move_file(unchecked, target); !moved) {
        log_line("[recovery] could not name " + unchecked.string() + " " + target.string() + ": " +
                 fmt_error(moved.error()));
        return UnplacedClip{unchecked};
    }
    log_line("[recovery] kept " + unchecked.string() + " as " + target.string());
    return UnplacedClip{target};
}

std::vector<std::string> recover_unfinished_captures(AppHandle& app, int64_t named_before) {
    std::vector<std::string> told;
    Recovery recovery(app);
    for (const auto& [stem, left] : find_leftovers(app, unix_nanos_text(named_before))) {
        if (auto line = recovery.recover(left)) told.push_back(std::move(*line));
    }
    return told;
}

void recover_and_tell(AppHandle& app, int64_t named_before) {
    auto lines = recover_unfinished_captures(app, named_before);
    if (lines.empty()) return;
    std::string text = "Zorvo found captures it had not finished when it last ran:";
    for (const auto& line : lines) text += "\n" + line;
    tell_about_files(app, std::move(text));
}

}  // namespace zorvo
