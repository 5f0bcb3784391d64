#include "recording/replay_buffer.h"

#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "app/app_folders.h"
#include "app/app_handle.h"
#include "app/settings.h"
#include "capture/audio_tape.h"
#include "capture/capture_services.h"
#include "capture/capture_session.h"
#include "core/log.h"
#include "media/ffmpeg_runner.h"
#include "recording/aligned_mux.h"

namespace zorvo {
namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

namespace {

constexpr uint32_t kSegmentFrameRate = 60;

// One segment while it records: its capture and where it hands over to its successor.
struct Segment {
    uint64_t number = 0;
    fs::path path;
    std::optional<CaptureSessionHandle> capture;
    std::shared_ptr<FrameHandover> handover = std::make_shared<FrameHandover>();
    steady::time_point video_started;
    // The newest save request this segment's end answers; 0 for none.
    uint64_t answers = 0;
};

// The run's sound: one tape per source for the whole run, so that segments cut from it follow
// each other sample for sample.
struct RunSound {
    std::unique_ptr<AudioTape> system;
    std::unique_ptr<AudioTape> microphone;
    bool any() const { return system || microphone; }
};

struct RunContext {
    AppHandle& app;
    BufferOptions options;
    uint64_t run = 0;
    RunSound* sound = nullptr;

    bool current() const {
        const BufferEngine& e = app.state.buffer;
        return e.running->load() && e.run->load() == run;
    }
};

void remove_tree(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// Deletes the buffer folder, or, while saves read from it, everything in it but their files,
// which their last reader deletes. Called with the segment list's mutex held.
void empty_folder_but_pins(BufferEngine& engine, const fs::path& folder) {
    engine.pinned->with([&](auto& pins) {
        if (pins.empty()) {
            remove_tree(folder);
            return;
        }
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            auto pin = pins.find(entry.path());
            if (pin != pins.end()) {
                pin->second.second = true;
            } else {
                remove_tree(entry.path());
            }
        }
    });
}

// Forgets the lengths of segments no save reads. Called with the segment list's mutex held.
void clear_unpinned_lengths(BufferEngine& engine) {
    engine.pinned->with([&](auto& pins) {
        engine.segment_seconds->with([&](auto& lengths) {
            std::erase_if(lengths, [&](const auto& entry) { return !pins.contains(entry.first); });
        });
    });
}

Result<Segment> start_segment(RunContext& ctx, const Segment* previous) {
    auto monitors = ctx.app.capture.screens.monitors();
    if (!monitors) return monitors.error();
    const ScreenMonitor* primary = nullptr;
    for (const auto& m : *monitors) {
        if (m.x <= 0 && m.y <= 0 && m.x + m.width > 0 && m.y + m.height > 0) primary = &m;
    }
    if (primary == nullptr) return AppError::message("Failed to find the specified monitor.");
    if (primary->width < 2 || primary->height < 2) {
        return AppError::message("Failed to get the monitor's display settings.");
    }

    Segment seg;
    seg.number = ctx.app.state.buffer.segment_counter->fetch_add(1);
    seg.path = ctx.options.folder / ("seg-" + std::to_string(seg.number) + ".mp4");
    CaptureSessionOptions options;
    options.monitor = *primary;
    options.preset = ctx.options.timings.preset;
    options.hand_over_to = seg.handover;
    if (previous != nullptr) options.take_over_from = previous->handover;
    // Odd sizes are refused by 4:2:0 encoders: the session rounds down to even.
    CaptureFlags flags{seg.path, uint32_t(primary->width), uint32_t(primary->height),
                       kSegmentFrameRate, ctx.options.prefer_h264};
    auto capture =
        start_capture_session(ctx.app.capture.screens, ctx.app.capture.encoders, options, flags);
    if (!capture) return capture.error();
    seg.capture.emplace(std::move(*capture));
    seg.video_started = seg.capture->first_frame_at;
    return seg;
}

// Asks a segment to end now; its successor, if any, is already recording.
void end_segment(Segment& seg) {
    if (seg.capture && seg.capture->control) seg.capture->control->request_stop();
}

// Where the previous segment's sound ended on each tape, so that the next one starts right there.
struct SoundCursor {
    std::optional<steady::time_point> end;
    std::optional<int64_t> system;
    std::optional<int64_t> microphone;
};

// A segment's sound on a tape, [from, to): from where its predecessor's ended when the two meet,
// else from the sample taken with its first frame, and as long as its picture. Should the tape's
// clock have drifted more than 10 ms from that end, the end follows the clock.
std::optional<std::pair<int64_t, int64_t>> sound_span(const AudioTape& tape,
                                                      std::optional<int64_t> previous_end,
                                                      bool joins, steady::time_point start,
                                                      double seconds) {
    auto format = tape.format();
    auto from = tape.position_at(start);
    if (!format || !from) return std::nullopt;
    if (joins && previous_end) from = *previous_end;
    int64_t to = *from + int64_t(std::llround(seconds * format->sample_rate));
    auto length =
        std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(seconds));
    if (auto true_end = tape.position_at(start + length);
        true_end && std::llabs(*true_end - to) > int64_t(format->sample_rate / 100)) {
        to = std::max(*from, *true_end);
    }
    return std::make_pair(*from, to);
}

// Stop, sound, waits, mux and listing of one segment; runs on the finishing thread.
Status finish_segment(RunContext& ctx, Segment seg, SoundCursor& cursor) {
    RecordedAudio audio;
    Status captured;
    uint64_t frames = 0;
    if (seg.capture) {
        auto control = seg.capture->control;
        captured = stop_capture_session(std::move(*seg.capture));
        if (control) {
            audio.video_sec = captured_seconds(*control, kSegmentFrameRate);
            frames = control->frames_encoded.load();
        }
    }
    seg.capture.reset();
    // A segment with no frame has nothing to list; the next one's sound then starts with its own
    // picture, as after any segment that does not join.
    if (!audio.video_sec || frames == 0) {
        log_line("[buffer] segment " + std::to_string(seg.number) + " recorded no frame" +
                 (captured ? "" : ": " + fmt_error(captured.error())));
        return {};
    }
    double seconds = *audio.video_sec;
    steady::time_point end = seg.video_started + std::chrono::duration_cast<steady::duration>(
                                                     std::chrono::duration<double>(seconds));
    bool joins = cursor.end && *cursor.end == seg.video_started;
    SoundCursor next{end, std::nullopt, std::nullopt};
    // A stopped run's folder is gone or going: nothing of this segment will be listed.
    if (!ctx.current()) {
        cursor = next;
        return {};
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
            return ctx.current() ? error_from_io(ec) : Status{};
        }
        audio_folder = folder;
        // The tape has the segment's last sample once the server's latency has passed.
        auto deadline = steady::now() + std::chrono::seconds(2);
        auto cut = [&](AudioTape* tape, std::optional<int64_t> previous, const char* name,
                       std::optional<int64_t>& cut_end) -> std::optional<fs::path> {
            if (tape == nullptr) return std::nullopt;
            auto span = sound_span(*tape, previous, joins, seg.video_started, seconds);
            if (!span) return std::nullopt;
            fs::path wav = folder / name;
            if (!tape->write_wav(wav, span->first, span->second, deadline)) return std::nullopt;
            cut_end = span->second;
            if (auto format = tape->format()) {
                audio.video_sec = double(span->second - span->first) / format->sample_rate;
            }
            return wav;
        };
        audio.system = cut(ctx.sound->system.get(), cursor.system, "audio-system.wav", next.system);
        audio.microphone =
            cut(ctx.sound->microphone.get(), cursor.microphone, "audio-mic.wav", next.microphone);
    }
    cursor = next;
    std::string not_finished =
        "buffer encoder did not finish within 5s (path: {path}, size: {size} bytes, " +
        std::to_string(frames) + " frames sent)";
    SettleMessages messages{not_finished, "buffer encoder file handle not released within 5s"};
    if (auto settled = wait_for_encoded_file(seg.path, ctx.options.timings.settle, messages,
                                             [&] { return ctx.current(); });
        !settled) {
        // A stop deletes the folder and everything in it: nothing is lost that the run still
        // wanted.
        if (!ctx.current()) {
            if (audio_folder) remove_tree(*audio_folder);
            return {};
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
            return settled;
        }
        log_line("[buffer] " + fmt_error(settled.error()) +
                 "; its capture has ended, so the file is whole and is kept");
    }
    if (!captured) {
        log_line("[buffer] segment " + std::to_string(seg.number) +
                 " ended early, what it recorded is kept: " + fmt_error(captured.error()));
    }
    if (audio_folder) {
        std::error_code ec;
        fs::path video = seg.path;
        video.replace_extension("video.mp4");
        fs::rename(seg.path, video, ec);
        if (!ec) {
            FfmpegContext ffmpeg = ffmpeg_context(ctx.app);
            FfmpegRunOptions run;
            run.time_limit = std::chrono::seconds(60);
            Status muxed = mux_aligned(ffmpeg, video, audio, seg.path, run, MuxedSound::Alac);
            // A segment whose sound could not be muxed still gets a (silent) sound track, so that
            // every segment has the same layout and a joined clip keeps its sound.
            if (!muxed && audio.any()) {
                RecordedAudio silent;
                silent.video_sec = audio.video_sec;
                muxed = mux_aligned(ffmpeg, video, silent, seg.path, run, MuxedSound::Alac);
            }
            if (muxed) {
                fs::remove(video, ec);
            } else {
                fs::rename(video, seg.path, ec);
            }
        }
        remove_tree(*audio_folder);
    }
    std::error_code ec;
    if (!fs::exists(seg.path, ec) || !ctx.current()) return {};
    list_segment(ctx.app.state.buffer, seg.path, seconds);
    return {};
}

// Finishes the run's segments in order on a thread of their own.
class Finisher {
  public:
    explicit Finisher(RunContext& ctx) : ctx_(ctx), thread_([this] { loop(); }) {}
    ~Finisher() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void push(Segment seg) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(seg));
        }
        wake_.notify_all();
    }

  private:
    void answer_cuts(uint64_t answers) {
        SegmentCuts& cuts = *ctx_.app.state.buffer.cuts;
        {
            std::lock_guard lock(cuts.mutex);
            cuts.answered = std::max(cuts.answered, answers);
        }
        cuts.changed.notify_all();
    }

    void loop() {
        SoundCursor cursor;
        for (;;) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return closed_ || !queue_.empty(); });
            if (queue_.empty()) return;
            Segment seg = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            uint64_t answers = seg.answers;
            if (Status done = finish_segment(ctx_, std::move(seg), cursor); !done) {
                log_line("[buffer] record_segment error: " + fmt_error(done.error()));
            }
            if (answers > 0) answer_cuts(answers);
        }
    }

    RunContext& ctx_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Segment> queue_;
    bool closed_ = false;
    std::thread thread_;
};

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

void buffer_loop(RunContext ctx) {
    {
        std::lock_guard lock(ctx.app.state.buffer.cuts->mutex);
        ctx.app.state.buffer.cuts->served = true;
    }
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
        Finisher finisher(ctx);
        std::unique_ptr<Segment> current;
        std::shared_ptr<SessionControl> ended_last;
        // Segments end on a fixed cadence from the run's first frame, so each holds 5 s however
        // long its successor takes to start; a save ends one early and the cadence starts anew.
        steady::time_point deadline{};
        uint64_t taken = 0;
        while (ctx.current()) {
            if (!current) {
                auto seg = start_segment(ctx, nullptr);
                if (!seg) {
                    log_line("[buffer] record_segment error: " + fmt_error(seg.error()));
                    // No segment is in progress: the saves waiting for one take what is listed.
                    taken =
                        sleep_in_run(ctx, steady::now() + ctx.options.timings.failed_pause, taken);
                    answer_all_cuts(ctx, taken, false);
                    continue;
                }
                current = std::make_unique<Segment>(std::move(*seg));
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
                current = std::make_unique<Segment>(std::move(*next));
                deadline = cut ? steady::now() + ctx.options.timings.segment
                               : deadline + ctx.options.timings.segment;
                // After a stall, start the cadence again rather than cut short segments.
                if (deadline < steady::now())
                    deadline = steady::now() + ctx.options.timings.segment;
            } else {
                log_line("[buffer] record_segment error: " + fmt_error(next.error()));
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

uint64_t segments_kept(uint64_t clip_length_sec) {
    return clip_length_sec / 5 + 2;
}

Status start_buffer_engine(AppHandle& app, BufferEngine& engine, const BufferOptions& options) {
    // Only one of concurrent starts gets past this point.
    bool expected = false;
    if (!engine.running->compare_exchange_strong(expected, true)) return {};
    engine.started_unix_ms.store(unix_millis(app.clock.now_filetime()));
    uint64_t run = engine.run->fetch_add(1) + 1;
    engine.segments->with([&](auto& list) {
        list.clear();
        clear_unpinned_lengths(engine);
        empty_folder_but_pins(engine, options.folder);
    });
    std::error_code ec;
    fs::create_directories(options.folder, ec);
    if (ec) {
        engine.running->store(false);
        return error_from_io(ec);
    }
    engine.folder.with([&](auto& folder) { folder = options.folder; });
    engine.clip_length->store(buffer_clip_length(options.clip_length_sec));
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
    engine.segments->with([&](auto& list) {
        list.clear();
        clear_unpinned_lengths(engine);
        if (folder) empty_folder_but_pins(engine, *folder);
    });
}

std::vector<fs::path> pin_newest_segments(BufferEngine& engine, uint64_t count) {
    return engine.segments->with([&](auto& list) {
        size_t take = size_t(std::min<uint64_t>(count, list.size()));
        std::vector<fs::path> taken(list.end() - std::ptrdiff_t(take), list.end());
        engine.pinned->with([&](auto& pins) {
            for (const auto& p : taken) ++pins[p].first;
        });
        return taken;
    });
}

std::vector<fs::path> pin_file(BufferEngine& engine, const fs::path& file) {
    engine.segments->with(
        [&](auto&) { engine.pinned->with([&](auto& pins) { ++pins[file].first; }); });
    return {file};
}

void release_segments(BufferEngine& engine, const std::vector<fs::path>& segments) {
    engine.segments->with([&](auto&) {
        engine.pinned->with([&](auto& pins) {
            for (const auto& p : segments) {
                auto pin = pins.find(p);
                if (pin == pins.end()) continue;
                if (--pin->second.first > 0) continue;
                if (pin->second.second) {
                    engine.segment_seconds->with([&](auto& lengths) { lengths.erase(p); });
                    std::error_code ec;
                    fs::remove(p, ec);
                }
                pins.erase(pin);
            }
        });
    });
}

bool end_segment_in_progress(BufferEngine& engine, std::chrono::milliseconds limit) {
    SegmentCuts& cuts = *engine.cuts;
    std::unique_lock lock(cuts.mutex);
    if (!cuts.served) return true;
    uint64_t ticket = ++cuts.requested;
    cuts.changed.notify_all();
    return cuts.changed.wait_for(lock, limit,
                                 [&] { return cuts.answered >= ticket || !cuts.served; });
}

std::vector<double> segment_seconds(BufferEngine& engine, const std::vector<fs::path>& segments) {
    return engine.segments->with([&](auto&) {
        return engine.segment_seconds->with([&](auto& lengths) {
            std::vector<double> seconds;
            for (const auto& seg : segments) {
                auto known = lengths.find(seg);
                seconds.push_back(known != lengths.end() ? known->second : 5.0);
            }
            return seconds;
        });
    });
}

void list_segment(BufferEngine& engine, const fs::path& segment, std::optional<double> seconds) {
    engine.segments->with([&](auto& list) {
        list.push_back(segment);
        engine.segment_seconds->with(
            [&](auto& lengths) { lengths[segment] = seconds.value_or(5.0); });
        uint64_t keep = segments_kept(engine.clip_length->load());
        while (list.size() > keep) {
            fs::path oldest = list.front();
            list.erase(list.begin());
            engine.pinned->with([&](auto& pins) {
                auto pin = pins.find(oldest);
                if (pin != pins.end()) {
                    pin->second.second = true;
                } else {
                    engine.segment_seconds->with([&](auto& lengths) { lengths.erase(oldest); });
                    std::error_code ec;
                    fs::remove(oldest, ec);
                }
            });
        }
    });
}

}  // namespace zorvo
