#include "recording/replay_buffer.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/app_handle.h"
#include "app/settings.h"
#include "capture/audio_tape.h"
#include "capture/capture_services.h"
#include "recording/buffer_failures.h"
#include "recording/buffer_segment.h"
#include "recording/segment_finisher.h"

namespace zorvo {
namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

namespace {

// Sleeps until the deadline, or less once the run is no longer current. A save's request to end
// the segment in progress also wakes it: the newest request is returned.
uint64_t sleep_in_run(RunContext& ctx, steady::time_point until, uint64_t taken) {
    SegmentCuts& cuts = *ctx.app.state.buffer.cuts;
    std::unique_lock lock(cuts.mutex);
    while (ctx.current()) {
        if (cuts.requested > taken) return cuts.requested;
        auto now = steady::now();
        if (now >= until) break;
        // A stop does not notify: look again at least every 20 ms.
        cuts.changed.wait_until(lock, std::min(until, now + std::chrono::milliseconds(20)));
    }
    return taken;
}

// Waits, while the run goes on, until the capture that ended last has ended its thread and let go
// of its encoder: with the one recording and its successor, no more than two encoders are ever
// alive, however long a busy machine takes to finish one. The segment in progress records on.
void wait_for_encoder_release(RunContext& ctx, SessionControl* ended_last) {
    while (ended_last != nullptr && ctx.current() &&
           !ended_last->wait_ended(steady::now() + std::chrono::milliseconds(20))) {
    }
}

// Answers requests that no segment will: the run has none in progress, or has ended.
void answer_all_cuts(RunContext& ctx, uint64_t upto, bool run_ended) {
    SegmentCuts& cuts = *ctx.app.state.buffer.cuts;
    {
        std::lock_guard lock(cuts.mutex);
        cuts.answered = std::max(cuts.answered, run_ended ? cuts.requested : upto);
        // A newer run serves requests from now on.
        if (run_ended && ctx.app.state.buffer.run->load() == ctx.run) cuts.served = false;
    }
    cuts.changed.notify_all();
}

// Notes whether a segment is in progress since the last start: a save finds none to end after a
// start failed, and waits for none while the next start is tried, which can take as long as the
// system makes it wait (a full disk).
void note_started(RunContext& ctx, bool started) {
    SegmentCuts& cuts = *ctx.app.state.buffer.cuts;
    std::lock_guard lock(cuts.mutex);
    if (ctx.app.state.buffer.run->load() == ctx.run) cuts.none_in_progress = !started;
}

void buffer_loop(RunContext ctx) {
    {
        std::lock_guard lock(ctx.app.state.buffer.cuts->mutex);
        ctx.app.state.buffer.cuts->served = true;
        ctx.app.state.buffer.cuts->none_in_progress = false;
    }
    raise_run_thread(ctx);
    {
        RunSound sound;
        if (ctx.options.record_system_audio) {
            sound.system =
                std::make_unique<AudioTape>(ctx.app.capture.audio, AudioSourceKind::System);
        }
        if (ctx.options.record_microphone) {
            sound.microphone =
                std::make_unique<AudioTape>(ctx.app.capture.audio, AudioSourceKind::Microphone);
        }
        ctx.sound = &sound;
        BufferFailures failures(ctx);
        ctx.failures = &failures;
        SegmentFinisher finisher(ctx);
        std::unique_ptr<BufferSegment> current;
        std::shared_ptr<SessionControl> ended_last;
        // Segments end on a fixed cadence from the run's first frame, so each holds a segment's
        // length however long its successor takes to start; a save ends one early and the cadence
        // starts anew.
        steady::time_point deadline{};
        uint64_t taken = 0;
        while (ctx.current()) {
            if (!current) {
                auto seg = start_segment(ctx, nullptr);
                note_started(ctx, seg.ok());
                if (!seg) {
                    failures.failed(seg.error());
                    // No segment is in progress: the saves waiting for one take what is listed.
                    taken =
                        sleep_in_run(ctx, steady::now() + ctx.options.timings.failed_pause, taken);
                    answer_all_cuts(ctx, taken, false);
                    continue;
                }
                current = std::make_unique<BufferSegment>(std::move(*seg));
                deadline = steady::now() + ctx.options.timings.segment;
            }
            wait_for_encoder_release(ctx, ended_last.get());
            uint64_t requested = sleep_in_run(ctx, deadline, taken);
            if (!ctx.current()) break;
            bool cut = requested > taken;
            taken = requested;
            // The successor records before the current segment stops: no moment is missed.
            auto next = start_segment(ctx, current.get());
            end_segment(*current);
            if (cut) current->answers = requested;
            ended_last = current->capture ? current->capture->control : nullptr;
            finisher.push(std::move(*current));
            current.reset();
            if (next) {
                current = std::make_unique<BufferSegment>(std::move(*next));
                deadline = cut ? steady::now() + ctx.options.timings.segment
                               : deadline + ctx.options.timings.segment;
                // After a stall, start the cadence again rather than cut short segments.
                if (deadline < steady::now())
                    deadline = steady::now() + ctx.options.timings.segment;
            } else {
                note_started(ctx, false);
                failures.failed(next.error());
                taken = sleep_in_run(ctx, steady::now() + ctx.options.timings.failed_pause, taken);
            }
        }
        if (current) {
            end_segment(*current);
            finisher.push(std::move(*current));
        }
    }
    answer_all_cuts(ctx, 0, true);
    ctx.app.state.buffer.live_threads->fetch_sub(1);
}

}  // namespace

uint64_t buffer_clip_length(uint32_t clip_length_sec) {
    return effective_clip_length_sec(clip_length_sec);
}

Status start_buffer_engine(AppHandle& app, BufferEngine& engine, const BufferOptions& options) {
    // Only one of concurrent starts gets past this point.
    bool expected = false;
    if (!engine.running->compare_exchange_strong(expected, true)) return {};
    engine.started_unix_ms.store(unix_millis(app.clock.now_filetime()));
    uint64_t run = engine.run->fetch_add(1) + 1;
    forget_segments(engine, options.folder);
    std::error_code ec;
    fs::create_directories(options.folder, ec);
    if (ec) {
        engine.running->store(false);
        return error_from_io(ec);
    }
    engine.folder.with([&](auto& folder) { folder = options.folder; });
    engine.clip_length->store(buffer_clip_length(options.clip_length_sec));
    engine.segment_length.store(options.timings.segment);
    engine.live_threads->fetch_add(1);
    try {
        std::thread(buffer_loop, RunContext{app, options, run}).detach();
    } catch (const std::system_error& e) {
        engine.live_threads->fetch_sub(1);
        engine.running->store(false);
        return AppError::io(std::string("could not start the buffer thread: ") + e.what());
    }
    return {};
}

void stop_buffer_engine(BufferEngine& engine) {
    engine.running->store(false);
    auto folder = engine.folder.with([](auto& f) {
        auto taken = f;
        f.reset();
        return taken;
    });
    forget_segments(engine, folder);
}

bool end_segment_in_progress(BufferEngine& engine, std::chrono::milliseconds limit) {
    SegmentCuts& cuts = *engine.cuts;
    std::unique_lock lock(cuts.mutex);
    if (!cuts.served || cuts.none_in_progress) return true;
    uint64_t ticket = ++cuts.requested;
    cuts.changed.notify_all();
    return cuts.changed.wait_for(lock, limit,
                                 [&] { return cuts.answered >= ticket || !cuts.served; });
}

std::optional<AppError> buffer_full_disk(BufferEngine& engine) {
    if (!engine.running->load()) return std::nullopt;
    const uint64_t run = engine.run->load();
    return engine.full_disk->with([&](const auto& spell) -> std::optional<AppError> {
        if (spell && spell->run == run) return spell->said;
        return std::nullopt;
    });
}

}  // namespace zorvo
