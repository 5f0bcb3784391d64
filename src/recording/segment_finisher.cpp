#include "recording/segment_finisher.h"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "app/app_handle.h"
#include "core/duration_text.h"
#include "core/log.h"
#include "recording/buffer_failures.h"
#include "recording/file_settle.h"
#include "recording/segment_sound.h"
#include "recording/segment_store.h"

namespace zorvo {
namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

namespace {

// How long after its end a segment can no longer be part of a clip that ends at its save: the
// clip's length and the segment the save ends.
steady::duration too_old_for_a_clip(const RunContext& ctx) {
    return std::chrono::seconds(ctx.app.state.buffer.clip_length->load()) +
           ctx.options.timings.segment;
}

// Stop, sound, waits, mux and listing of one segment; runs on the finishing thread. True once the
// segment is listed.
Result<bool> finish_segment(RunContext& ctx, BufferSegment seg, SoundCursor& cursor) {
    RecordedAudio audio;
    Status captured;
    uint64_t frames = 0;
    bool file_complete = false;
    std::optional<HoleInSegment> hole;
    if (seg.capture) {
        auto control = seg.capture->control;
        captured = stop_capture_session(std::move(*seg.capture));
        if (control) {
            audio.video_sec = captured_seconds(*control, kSegmentFrameRate);
            frames = control->frames_encoded.load();
            file_complete = control->file_complete.load();
            if (auto noted = newest_hole(*control)) {
                hole = HoleInSegment{double(noted->resumes_us) / 1e6, double(noted->lost_us) / 1e6};
            }
        }
    }
    seg.capture.reset();
    // A segment with no frame has nothing to list; the next one's sound then starts with its own
    // picture, as after any segment that does not join.
    if (!audio.video_sec || frames == 0) {
        log_line("[buffer] segment " + std::to_string(seg.number) + " recorded no frame" +
                 (captured ? "" : ": " + fmt_error(captured.error())));
        return false;
    }
    double seconds = *audio.video_sec;
    steady::time_point end = seg.video_started + std::chrono::duration_cast<steady::duration>(
                                                     std::chrono::duration<double>(seconds));
    bool joins = sound_joins(cursor, seg.video_started);
    SoundCursor next{end, std::nullopt, std::nullopt};
    // A stopped run's folder is gone or going: nothing of this segment will be listed.
    if (!ctx.current()) {
        cursor = next;
        return false;
    }
    // Its encoder could not write the whole file (a full disk): what is on the disk cannot be
    // read.
    if (!captured && !file_complete) {
        cursor = next;
        return captured.error();
    }
    // Behind by more than a clip, the segment belongs to no clip a save may still hand out: it
    // goes at once instead of holding up the newer ones behind it.
    if (steady::now() - end > too_old_for_a_clip(ctx)) {
        cursor = next;
        log_line("[buffer] segment " + std::to_string(seg.number) +
                 " is dropped unfinished: it ended longer than a clip ago");
        return false;
    }
    std::optional<fs::path> audio_folder;
    if (ctx.sound->any()) {
        fs::path folder = ctx.options.folder / ("a-" + std::to_string(seg.number));
        // Not create_directories: a stop that deleted the buffer folder meanwhile must not see
        // it made again.
        std::error_code ec;
        fs::create_directory(folder, ec);
        if (ec) {
            cursor = next;
            if (!ctx.current()) return false;
            return error_from_io(ec);
        }
        audio_folder = folder;
        cut_segment_sound(*ctx.sound, cursor, joins, seg.video_started, seconds, folder, audio,
                          next);
    }
    cursor = next;
    const std::string within = " within " + tenths_text(ctx.options.timings.settle.limit) + " s";
    std::string not_finished = "buffer encoder did not finish" + within +
                               " (path: {path}, size: {size} bytes, " + std::to_string(frames) +
                               " frames sent)";
    SettleMessages messages{not_finished, "buffer encoder file handle not released" + within};
    if (auto settled = wait_for_encoded_file(seg.path, ctx.options.timings.settle, messages,
                                             [&] { return ctx.current(); });
        !settled) {
        // A stop deletes the folder and everything in it: nothing is lost that the run still
        // wanted.
        if (!ctx.current()) {
            if (audio_folder) remove_tree(*audio_folder);
            return false;
        }
        // The capture thread has been joined and its encoder has finished: a file it left is
        // whole however its size readings went, and losing it would lose what it recorded.
        std::error_code ec;
        if (!captured || fs::file_size(seg.path, ec) == 0 || ec) {
            if (audio_folder) remove_tree(*audio_folder);
            if (!captured) {
                return AppError::message(fmt_error(settled.error()) + "; " +
                                         fmt_error(captured.error()));
            }
            return settled.error();
        }
        log_line("[buffer] " + fmt_error(settled.error()) +
                 "; its capture has ended, so the file is whole and is kept");
    }
    if (!captured) {
        log_line("[buffer] segment " + std::to_string(seg.number) +
                 " ended early, what it recorded is kept: " + fmt_error(captured.error()));
    }
    if (audio_folder) {
        mux_segment_sound(ctx.app, seg.path, audio);
        remove_tree(*audio_folder);
    }
    std::error_code ec;
    if (!fs::exists(seg.path, ec) || !ctx.current()) return false;
    if (hole) {
        log_line("[buffer] segment " + std::to_string(seg.number) + " lost " +
                 tenths_text(hole->lost_sec) + " s of picture " +
                 tenths_text(hole->resumes_at_sec - hole->lost_sec) +
                 " s in: no clip joins across it");
    }
    list_segment(ctx.app.state.buffer, seg.path, seconds, end, hole);
    return true;
}

}  // namespace

SegmentFinisher::SegmentFinisher(RunContext& ctx) : ctx_(ctx), thread_([this] { loop(); }) {}

SegmentFinisher::~SegmentFinisher() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SegmentFinisher::push(BufferSegment seg) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(seg));
    }
    wake_.notify_all();
}

void SegmentFinisher::answer_cuts(uint64_t answers) {
    SegmentCuts& cuts = *ctx_.app.state.buffer.cuts;
    {
        std::lock_guard lock(cuts.mutex);
        cuts.answered = std::max(cuts.answered, answers);
    }
    cuts.changed.notify_all();
}

void SegmentFinisher::loop() {
    // Started by the raised buffer thread, it is raised already unless the system lends a raised
    // priority to the asking thread alone.
    raise_run_thread(ctx_);
    SoundCursor cursor;
    for (;;) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return closed_ || !queue_.empty(); });
        if (queue_.empty()) return;
        BufferSegment seg = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        uint64_t answers = seg.answers;
        uint64_t number = seg.number;
        fs::path path = seg.path;
        auto listed = finish_segment(ctx_, std::move(seg), cursor);
        if (listed && *listed) {
            ctx_.failures->listed(number);
        } else {
            // A segment that is not listed is never read: its file, empty or cut short when the
            // disk is full, would only take room.
            std::error_code ec;
            fs::remove(path, ec);
            if (!listed) ctx_.failures->failed(listed.error());
        }
        if (answers > 0) answer_cuts(answers);
    }
}

}  // namespace zorvo
