#include "recording/save_clip.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "app/app_handle.h"
#include "app/capture_naming.h"
#include "app/capture_routing.h"
#include "app/events.h"
#include "app/settings_file.h"
#include "core/atomic_file.h"
#include "core/duration_text.h"
#include "core/log.h"
#include "media/encoder_choice.h"
#include "media/ffmpeg_runner.h"
#include "media/media_jobs.h"
#include "recording/aligned_mux.h"
#include "recording/replay_buffer.h"
#include "recording/unfinished_captures.h"

namespace zorvo {
namespace fs = std::filesystem;

namespace {
// The segment in progress is stopped, settled and muxed within this, or the save goes on without
// it.
constexpr std::chrono::milliseconds kSegmentInProgressLimit{15000};

// How many seconds segments of these recorded lengths hold.
double held_seconds(const std::vector<double>& segment_seconds) {
    double held = 0;
    for (double seconds : segment_seconds) held += std::max(0.0, seconds);
    return held;
}

// The error of a save whose newest footage ended `age` before the request.
AppError stale_footage(std::chrono::steady_clock::duration age) {
    return AppError::message("The clip buffer is behind: its newest footage ends " +
                             tenths_text(age) + " s before the save (the computer is too busy)");
}

// The error of a save whose footage the buffer could not record for a full disk.
AppError unrecorded_on_full_disk(const AppError& full) {
    return AppError::io("The replay buffer cannot record: " + fmt_error(full));
}

// What the user is told of a clip that stops at a gap in the buffer's footage and so holds less
// than the clip length; none when it holds all of it.
std::optional<std::string> clip_cut_short(const PinnedSegments& pinned,
                                          const std::vector<double>& seconds, uint64_t clip) {
    double held = held_seconds(seconds) - pinned.starts_at_sec;
    if (!pinned.lost_before_sec || held >= double(clip)) return std::nullopt;
    return "The saved clip is " + tenths_text(held) + " s long instead of " + std::to_string(clip) +
           " s: the buffer lost the " + tenths_text(*pinned.lost_before_sec) +
           " s before it while the computer was too busy";
}

// A save whose run or check failed leaves no hidden file: what it made is kept under the clip's
// name when it holds a picture, else removed, and the error says which.
AppError unplaced_clip(AppHandle& app, const FfmpegContext& ffmpeg, const fs::path& intermediate,
                       const fs::path& output, const AppError& cause) {
    FfmpegRunOptions checks;
    checks.nice_increment = kBackgroundNice;
    auto settled = settle_unplaced_clip(ffmpeg, intermediate, output, ClipWriter::Ended, checks);
    if (!settled || !settled->kept_as) return cause;
    std::string text = fmt_error(cause) + ". What the save made was kept as " +
                       settled->kept_as->string() + "; it may not play to its end";
    tell_about_files(app, "The clip could not be saved whole: " + text + ".");
    return AppError::message(text);
}
}  // namespace

uint64_t segments_wanted(uint64_t clip_length_sec, std::chrono::milliseconds segment) {
    const std::chrono::milliseconds clip = std::chrono::seconds(clip_length_sec);
    return uint64_t((clip + segment - std::chrono::milliseconds(1)) / segment) + 1;
}

double clip_skip_seconds(uint64_t clip_length_sec, const std::vector<double>& segment_seconds) {
    return std::max(0.0, held_seconds(segment_seconds) - double(clip_length_sec));
}

std::string concat_list_text(const std::vector<fs::path>& segments,
                             const std::vector<double>& segment_seconds) {
    std::string text;
    for (size_t i = 0; i < segments.size(); ++i) {
        std::string name = path_text(segments[i].filename());
        std::string quoted;
        for (char c : name) {
            if (c == '\'') {
                quoted += "'\\''";
            } else {
                quoted += c;
            }
        }
        text += "file '" + quoted + "'\n";
        if (i < segment_seconds.size() && segment_seconds[i] > 0) {
            text += "duration " + seconds_text(segment_seconds[i]) + "\n";
        }
    }
    return text;
}

std::vector<std::string> save_clip_args(const fs::path& list, double skip_sec, uint32_t fps,
                                        const std::vector<std::string>& encoder,
                                        const fs::path& intermediate) {
    // Each segment's frames lie on a clock of their own: the fps filter puts each on the clip's
    // nearest frame. ffmpeg's constant rate alone would carry a frame's lateness on from join to
    // join, the picture up to two frames behind the sound.
    std::vector<std::string> args{"-y",
                                  "-fflags",
                                  "+genpts",
                                  "-f",
                                  "concat",
                                  "-safe",
                                  "0",
                                  "-i",
                                  path_text(list),
                                  "-ss",
                                  seconds_text(skip_sec),
                                  "-vf",
                                  "fps=" + std::to_string(fps),
                                  "-vsync",
                                  "cfr",
                                  "-r",
                                  std::to_string(fps)};
    extend_args(args, encoder);
    extend_args(args, {"-map", "0:v:0", "-map", "0:a?", "-c:a", "aac", "-b:a", "192k", "-pix_fmt",
                       "yuv420p", "-movflags", "+faststart", path_text(intermediate)});
    return args;
}

ClipFootage::ClipFootage(ClipFootage&& other) noexcept
    : engine(std::exchange(other.engine, nullptr)),
      pinned(std::move(other.pinned)),
      seconds(std::move(other.seconds)),
      length_sec(other.length_sec) {}

ClipFootage& ClipFootage::operator=(ClipFootage&& other) noexcept {
    if (this != &other) {
        release();
        engine = std::exchange(other.engine, nullptr);
        pinned = std::move(other.pinned);
        seconds = std::move(other.seconds);
        length_sec = other.length_sec;
    }
    return *this;
}

ClipFootage::~ClipFootage() {
    release();
}

void ClipFootage::release() {
    if (engine != nullptr) release_segments(*engine, pinned.files);
    engine = nullptr;
}

Status end_footage_at_press(AppHandle& app) {
    BufferEngine& engine = app.state.buffer;
    if (!engine.running->load()) {
        return AppError::message("Enable Save clip buffer in settings first");
    }
    // The clip ends at the press: the segment in progress ends now and is taken too. Should it
    // not be listed in time, the clip ends with the newest listed one.
    if (!end_segment_in_progress(engine, kSegmentInProgressLimit)) {
        log_line("[buffer] the segment in progress was not finished in time for the clip");
    }
    return {};
}

Result<ClipFootage> pin_clip_footage(AppHandle& app, std::chrono::steady_clock::time_point pressed,
                                     uint64_t extra_sec) {
    BufferEngine& engine = app.state.buffer;
    // The length the buffer keeps segments for, never below 5 s.
    uint64_t clip = std::max<uint64_t>(engine.clip_length->load(), kMinClipLengthSec) + extra_sec;
    const auto segment_length = engine.segment_length.load();
    // A save racing the first start finds neither the run's length nor any footage yet.
    if (segment_length <= std::chrono::milliseconds::zero()) {
        return AppError::message("no buffered footage yet");
    }
    // A clip ends at its press, give or take a segment's length; footage that ends earlier is
    // old and is not handed out as a new clip. Footage that a full disk kept from the buffer is
    // said to be missing in the disk's words.
    if (auto newest = newest_segment_end(engine); newest && pressed - *newest > segment_length) {
        if (auto full = buffer_full_disk(engine)) return unrecorded_on_full_disk(*full);
        return stale_footage(pressed - *newest);
    }
    ClipFootage footage;
    footage.pinned =
        pin_newest_segments(engine, segments_wanted(clip, segment_length), double(clip));
    footage.engine = &engine;
    footage.length_sec = clip;
    if (footage.pinned.files.empty()) {
        if (auto full = buffer_full_disk(engine)) return unrecorded_on_full_disk(*full);
        return AppError::message("no buffered footage yet");
    }
    footage.seconds = segment_seconds(engine, footage.pinned.files);
    return footage;
}

ClipFootage joined_footage(ClipFootage older, ClipFootage newer) {
    // Footage after a gap is never joined to what came before it.
    if (newer.pinned.lost_before_sec || newer.pinned.files.empty()) return newer;
    const std::vector<fs::path>& held = newer.pinned.files;
    std::vector<fs::path> before;
    std::vector<double> before_seconds;
    std::vector<fs::path> shared;
    for (size_t i = 0; i < older.pinned.files.size(); ++i) {
        const fs::path& file = older.pinned.files[i];
        if (std::find(held.begin(), held.end(), file) != held.end()) {
            shared.push_back(file);
        } else {
            before.push_back(file);
            before_seconds.push_back(i < older.seconds.size() ? older.seconds[i] : 0.0);
        }
    }
    if (before.empty()) return newer;
    // The older footage's own pins of the files only it holds pass to the joined footage.
    older.pinned.files = std::move(shared);
    newer.pinned.files.insert(newer.pinned.files.begin(), before.begin(), before.end());
    newer.seconds.insert(newer.seconds.begin(), before_seconds.begin(), before_seconds.end());
    newer.pinned.starts_at_sec = older.pinned.starts_at_sec;
    newer.pinned.lost_before_sec = older.pinned.lost_before_sec;
    return newer;
}

Status save_clip_footage(AppHandle& app, const ClipFootage& footage) {
    BufferEngine& engine = app.state.buffer;
    Settings settings = load_settings(app);
    auto output = new_capture_path(app, "mp4", stores_on_disk(settings));
    if (!output) return output.error();
    const std::vector<fs::path>& segments = footage.pinned.files;
    const uint64_t clip = footage.length_sec;
    // A hole inside the oldest segment is never joined across: the clip starts where it ends.
    double skip = std::max(clip_skip_seconds(clip, footage.seconds), footage.pinned.starts_at_sec);
    auto cut_short = clip_cut_short(footage.pinned, footage.seconds, clip);
    uint32_t fps = effective_fps(settings.fps);

    // Each save has its own list, so concurrent saves never share one.
    fs::path list = segments.front();
    list.replace_extension(new_job_id(app) + ".concat.txt");
    // The list is kept like the segments, so a restart of the buffer cannot delete it under ffmpeg.
    auto pinned_list = pin_file(engine, list);
    struct ReleaseList {
        BufferEngine& engine;
        const std::vector<fs::path>& list;
        ~ReleaseList() { release_segments(engine, list); }
    } release_list{engine, pinned_list};
    if (auto written = write_file_atomically(list, concat_list_text(segments, footage.seconds));
        !written) {
        return written;
    }
    fs::path intermediate = temp_output_path(*output);
    FfmpegContext ffmpeg = ffmpeg_context(app);
    FfmpegRunOptions options;
    options.time_limit =
        ffmpeg_time_limit_for(double(segments.size()) *
                              std::chrono::duration<double>(engine.segment_length.load()).count());
    options.nice_increment = kBackgroundNice;
    Status ran = run_ffmpeg(
        ffmpeg, save_clip_args(list, skip, fps, configured_encoder_args(ffmpeg, 18), intermediate),
        options);
    std::error_code ec;
    fs::remove(list, ec);
    FfmpegRunOptions checks;
    checks.nice_increment = kBackgroundNice;
    Status placed = ran ? place_checked(ffmpeg, intermediate, *output, "clip", checks) : ran;
    if (!placed) return unplaced_clip(app, ffmpeg, intermediate, *output, placed.error());
    after_capture(app, output->string());
    if (cut_short) {
        log_line("[buffer] " + *cut_short);
        emit_message_event(app, "capture-notice", {new_job_id(app), *cut_short});
    }
    return {};
}

Status save_last_clip(AppHandle& app) {
    const auto pressed = std::chrono::steady_clock::now();
    if (Status ended = end_footage_at_press(app); !ended) return ended;
    auto footage = pin_clip_footage(app, pressed);
    if (!footage) return footage.error();
    return save_clip_footage(app, *footage);
}

}  // namespace zorvo
