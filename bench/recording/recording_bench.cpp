// Replay-buffer coverage, save-last-clip latency and stop-recording latency on a private Xvfb
// (1920x1080, an on-screen counter that steps every 100 ms) and a private PulseAudio. Prints
// figures; never fails on them.
//
//   recording_bench coverage [seconds]   # recorded seconds / wall seconds (default 120)
//   recording_bench save [clip seconds]  # save_last_clip vs the time its ffmpeg runs take
//   recording_bench stop [seconds]       # stop_and_encode vs the time its ffmpeg runs take
//   recording_bench dropout [clip]       # the longest break of a steady tone in a saved clip
//   recording_bench press [saves]        # a clip's last frame against the press, over 10 saves
//   recording_bench sync [recordings]    # a flash and a beep of one instant, over 10 recordings
//   recording_bench clipsync [saves] [busy loops]  # the same over the joins of 10 saved clips
//   recording_bench freeze [seconds] [busy loops] [rounds]  # the longest still picture in saved
//                                                  # clips, against their joins, and in
//                                                  # recordings of the same length
//   recording_bench load [busy loops] [seconds]    # two saves' ends against their presses after
//                                                  # a busy minute, and the most segments the
//                                                  # buffer's folder held meanwhile
//   recording_bench recload [busy loops] [seconds] [buffer]  # a recording beside busy loops (and
//                                                  # the buffer when asked): its start, its
//                                                  # picture against the presses, its frames
//                                                  # and its sound
//   recording_bench savecost [clip] [fps]  # what one save costs (wall, CPU, peak memory of its
//                                          # ffmpeg runs) against the segments' plain
//                                          # concatenation, on a 30 s clip at 30 fps

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "app/app_handle.h"
#include "app/settings_file.h"
#include "media/encoder_choice.h"
#include "platform/linux/av_video_encoder.h"
#include "platform/linux/heap_release.h"
#include "platform/linux/posix_process_runner.h"
#include "platform/linux/pulse_audio_devices.h"
#include "platform/linux/raised_thread_priorities.h"
#include "platform/linux/x11_screen_source.h"
#include "recording/clip_saves.h"
#include "recording/recorder.h"
#include "recording/recording_session.h"
#include "recording/replay_buffer.h"
#include "recording/save_clip.h"
#include "recording/segment_store.h"
#include "recording/settings_apply.h"
#include "save_cost.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "unit/capture/system_servers.h"
#include "unit/recording/buffer_under_load.h"
#include "unit/recording/flash_and_beep.h"
#include "unit/recording/tone_check.h"
#include "unit/recording/x_counter.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;
using testing::run_output;

double seconds_since(steady::time_point t) {
    return std::chrono::duration<double>(steady::now() - t).count();
}

// Hands runs to the real runner and keeps their arguments and wall times. A run that reads a
// concat list first has its list and segments linked into `keep`, so the same arguments can run
// again on the same files after the buffer has moved on.
class TimedRunner final : public ProcessRunner {
  public:
    Result<ProcessOutcome> run(const ProcessRequest& request) override {
        std::vector<std::string> kept_args = keep_inputs(request.args);
        auto start = steady::now();
        auto outcome = real.run(request);
        std::lock_guard lock(mutex);
        runs.push_back({request.program, request.args, kept_args, seconds_since(start),
                        std::this_thread::get_id()});
        return outcome;
    }
    Status start_detached(const fs::path& program, const std::vector<std::string>& args) override {
        return real.start_detached(program, args);
    }
    struct Run {
        fs::path program;
        std::vector<std::string> args;
        // The arguments with the concat list's copy in `keep` (empty without a list).
        std::vector<std::string> kept_args;
        double seconds;
        std::thread::id thread;
    };
    PosixProcessRunner real;
    fs::path keep;
    std::mutex mutex;
    std::vector<Run> runs;

  private:
    std::vector<std::string> keep_inputs(std::vector<std::string> args) {
        if (keep.empty()) return {};
        for (auto& arg : args) {
            if (!arg.ends_with(".concat.txt")) continue;
            fs::path list = arg;
            std::ifstream in(list);
            std::string line;
            std::error_code ec;
            while (std::getline(in, line)) {
                if (!line.starts_with("file '") || !line.ends_with("'")) continue;
                std::string name = line.substr(6, line.size() - 7);
                fs::create_hard_link(list.parent_path() / name, keep / name, ec);
            }
            fs::copy_file(list, keep / list.filename(), fs::copy_options::overwrite_existing, ec);
            arg = (keep / list.filename()).string();
            args.back() = (keep / "plain.mp4").string();
            return args;
        }
        return {};
    }
};

// A stream's duration in seconds; 0 without the stream.
double probe_stream(const fs::path& file, const std::string& stream) {
    return std::atof(run_output("ffprobe -v error -select_streams " + stream +
                                " -show_entries stream=duration -of csv=p=0 '" + file.string() +
                                "'")
                         .c_str());
}

double probe(const fs::path& file) {
    return probe_stream(file, "v:0");
}

// The counter value of a file's first or last frame.
int counter_at(const fs::path& file, bool last) {
    auto values = testing::read_counter(file.string(), last ? "-sseof -0.05" : "", 0, 1);
    return values.empty() ? -1 : values.front();
}

struct Bench {
    testing::PrivateXServer x{1920, 1080};
    testing::PrivateSoundServer sound;
    testing::FakeApp app;
    TimedRunner runner;
    X11ScreenSource screens{x.display()};
    AvVideoEncoderFactory encoders;
    PulseAudioDevices audio{sound.server()};
    RaisedThreadPriorities priorities;
    CaptureServices capture{screens, encoders, audio};
    AppHandle handle = app.handle_with(capture);
    Settings settings;

    Bench() {
        set_force_software_encoder(true);
        app.processes.delegate = &runner;
        capture.priorities = &priorities;
        settings.record_system_audio = false;
        settings.record_microphone = true;
        settings.discord_rpc_enabled = false;
        (void)save_settings(handle, settings);
    }
    ~Bench() {
        stop_buffer_engine(app.state.buffer);
        while (app.state.buffer.live_threads->load() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Wall time of this thread's ffmpeg runs since run number `from` (the buffer's own muxes
    // run meanwhile on its threads and are left out).
    double ffmpeg_seconds(size_t from) {
        std::lock_guard lock(runner.mutex);
        double total = 0;
        for (size_t i = from; i < runner.runs.size(); ++i) {
            if (runner.runs[i].thread == std::this_thread::get_id())
                total += runner.runs[i].seconds;
        }
        return total;
    }
};

// Watches the buffer's list while a benchmark runs: a segment number that never appears between
// the first and the newest seen is a segment the buffer recorded but did not list.
class ListedWatch {
  public:
    explicit ListedWatch(BufferEngine& engine)
        : thread_([this, &engine] {
              while (!stop_.load()) {
                  auto listed = engine.segments->with([](auto& l) { return l; });
                  {
                      std::lock_guard lock(mutex_);
                      for (const auto& seg : listed) {
                          std::string name = seg.stem().string();  // seg-<n>
                          if (name.starts_with("seg-")) seen_.insert(std::stoull(name.substr(4)));
                      }
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          }) {}
    ~ListedWatch() {
        stop_ = true;
        thread_.join();
    }
    // The numbers missing between the first and the newest listed segment.
    std::vector<uint64_t> missing() {
        std::lock_guard lock(mutex_);
        std::vector<uint64_t> gaps;
        if (seen_.empty()) return gaps;
        for (uint64_t n = *seen_.begin(); n < *seen_.rbegin(); ++n) {
            if (!seen_.contains(n)) gaps.push_back(n);
        }
        return gaps;
    }
    size_t seen() {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }

  private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::set<uint64_t> seen_;
    std::thread thread_;
};

void coverage(double seconds) {
    Bench b;
    testing::Counter counter(b.x.display());
    BufferOptions options = buffer_options_from(b.app.temp.path() / "buffer", b.settings);
    options.clip_length_sec = 3600;  // nothing is trimmed
    ListedWatch watch(b.app.state.buffer);
    if (!start_buffer_engine(b.handle, b.app.state.buffer, options)) return;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    auto listed = b.app.state.buffer.segments->with([](auto& l) { return l; });
    if (listed.empty()) return;
    double recorded = 0;
    int first = -1;
    int previous_last = -1;
    int widest_gap = 0;
    for (const auto& seg : listed) {
        recorded += probe(seg);
        int seg_first = counter_at(seg, false);
        int seg_last = counter_at(seg, true);
        if (seg_first < 0 || seg_last < 0) {
            std::printf("cannot read the counter of %s\n", seg.c_str());
            return;
        }
        if (first < 0) first = seg_first;
        // Consecutive frames show the same or the next counter value; more is a gap.
        if (previous_last >= 0) {
            widest_gap = std::max(widest_gap, testing::tick_step(previous_last, seg_first) - 1);
        }
        previous_last = seg_last;
    }
    double span = testing::tick_step(first, previous_last) * 0.1;
    std::printf(
        "segments %zu, recorded %.2f s, covered span %.2f s, coverage %.2f %%, widest gap at a "
        "join %d counter steps (100 ms each)\n",
        listed.size(), recorded, span, 100.0 * recorded / span, std::max(widest_gap, 0));
    std::printf("segments recorded but never listed: %zu\n", watch.missing().size());
}

// Frames a segment holds and the frames its duration asks for at the frame rate.
std::pair<int, int> frames_of(const fs::path& segment, int fps) {
    std::string out = run_output(
        "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
        "stream=nb_read_packets,duration -of csv=p=0 '" +
        segment.string() + "'");
    double duration = 0;
    int frames = 0;
    std::sscanf(out.c_str(), "%lf,%d", &duration, &frames);
    return {frames, int(std::lround(duration * fps))};
}

// The segments listed now that were not listed in `before`, waiting until `more` of them are
// listed (the segment a job ran into is then complete).
std::vector<fs::path> segments_since(Bench& b, const std::vector<fs::path>& before, size_t more) {
    std::vector<fs::path> fresh;
    for (int i = 0; i < 600; ++i) {
        auto listed = b.app.state.buffer.segments->with([](auto& l) { return l; });
        fresh.clear();
        for (const auto& seg : listed) {
            if (std::find(before.begin(), before.end(), seg) == before.end()) fresh.push_back(seg);
        }
        if (fresh.size() >= more) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return fresh;
}

// The frames each segment holds against those its length asks for, measured at once: the
// buffer deletes the oldest segments as it goes on.
std::string segment_frames(const std::vector<fs::path>& segments, int fps) {
    int held = 0, wanted = 0;
    std::string each;
    for (const auto& seg : segments) {
        auto [frames, asked] = frames_of(seg, fps);
        held += frames;
        wanted += asked;
        each += " " + std::to_string(frames) + "/" + std::to_string(asked);
    }
    char total[64];
    std::snprintf(total, sizeof total, " (%.1f %% of their frames)",
                  wanted > 0 ? 100.0 * held / wanted : 0.0);
    return each + total;
}

// The save's whole road, from the hotkey's action to the finished file in the captures folder,
// against ffmpeg run by hand with the same arguments on the same segments while the buffer goes
// on recording; and the frames the segments recorded meanwhile kept.
void save(uint32_t clip) {
    Bench b;
    testing::Counter counter(b.x.display());
    testing::TempDir keep;
    b.runner.keep = keep.path();
    Settings s = b.settings;
    s.clip_length_sec = clip;
    s.buffer_enabled = true;
    ListedWatch watch(b.app.state.buffer);
    (void)apply_new_settings(b.handle, s);
    const int fps = int(effective_fps(s.fps));
    uint64_t wanted = segments_wanted(clip, kSegmentLength);
    while (b.app.state.buffer.segments->with([](auto& l) { return l.size(); }) < wanted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    auto listed_before = b.app.state.buffer.segments->with([](auto& l) { return l; });
    size_t from = b.runner.runs.size();

    // What the hotkey's and the tray's action runs on a worker, to the clip moved into place.
    auto start = steady::now();
    Status saved = save_last_clip_job(b.handle);
    double road = seconds_since(start);
    if (!saved) {
        std::printf("save failed: %s\n", fmt_error(saved.error()).c_str());
        return;
    }
    double own_runs = 0;
    std::vector<std::string> plain_args;
    {
        std::lock_guard lock(b.runner.mutex);
        // The save's runs: its concat re-encode and what follows it on the same thread (the
        // buffer's segment muxes run meanwhile on threads of their own).
        std::optional<std::thread::id> save_thread;
        for (size_t i = from; i < b.runner.runs.size(); ++i) {
            const auto& run = b.runner.runs[i];
            if (!save_thread && !run.kept_args.empty()) {
                save_thread = run.thread;
                plain_args = run.kept_args;
            }
            if (save_thread && run.thread == *save_thread) own_runs += run.seconds;
        }
    }
    if (plain_args.empty()) {
        std::printf("the save ran no concat re-encode\n");
        return;
    }
    auto during_save = segment_frames(segments_since(b, listed_before, 1), fps);

    auto listed_at_plain = b.app.state.buffer.segments->with([](auto& l) { return l; });
    std::vector<std::string> argv{"ffmpeg"};
    argv.insert(argv.end(), plain_args.begin(), plain_args.end());
    auto plain_start = steady::now();
    testing::ChildProcess plain(argv);
    plain.wait_exit(std::chrono::hours(1));
    double plain_seconds = seconds_since(plain_start);
    auto during_plain = segment_frames(segments_since(b, listed_at_plain, 1), fps);

    std::printf(
        "save of a %u s clip, hotkey action to finished file: %.2f s (ffmpeg runs it made: "
        "%.2f s)\n",
        clip, road, own_runs);
    std::printf("  plain ffmpeg, same arguments and segments: %.2f s; ratio %.2f\n", plain_seconds,
                road / plain_seconds);
    std::printf("  segments recorded during the save:%s\n", during_save.c_str());
    std::printf("  segments recorded during the plain ffmpeg run:%s\n", during_plain.c_str());
    auto missing = watch.missing();
    std::string numbers;
    for (auto n : missing) numbers += " seg-" + std::to_string(n);
    std::printf("  segments listed over the run: %zu, recorded but never listed: %zu%s\n",
                watch.seen(), missing.size(), numbers.c_str());
}

void stop(double seconds) {
    Bench b;
    testing::Counter counter(b.x.display());
    if (!begin_recording(b.handle, std::nullopt)) return;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    size_t from = b.runner.runs.size();
    auto start = steady::now();
    auto path = stop_and_encode(b.handle);
    double zorvo = seconds_since(start);
    if (!path) {
        std::printf("stop failed: %s\n", fmt_error(path.error()).c_str());
        return;
    }
    double ffmpeg = b.ffmpeg_seconds(from);
    std::printf("stop_and_encode of %.0f s: %.2f s; of which ffmpeg runs: %.2f s\n", seconds, zorvo,
                ffmpeg);
}

// The .mp4 files in the captures folder.
std::set<fs::path> captures(Bench& b) {
    std::set<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(b.app.temp.path() / "Videos" / "Zorvo", ec)) {
        if (e.path().extension() == ".mp4") files.insert(e.path());
    }
    return files;
}

// The capture that is not among `before`.
fs::path new_capture(Bench& b, const std::set<fs::path>& before) {
    for (const auto& file : captures(b)) {
        if (!before.contains(file)) return file;
    }
    return {};
}

void wait_for_listed(Bench& b, size_t count) {
    while (b.app.state.buffer.segments->with([](auto& l) { return l.size(); }) < count) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// A clip saved from the buffer while the microphone plays a 440 Hz tone.
void dropout(uint32_t clip) {
    Bench b;
    Settings s = b.settings;
    s.clip_length_sec = clip;
    s.buffer_enabled = true;
    (void)apply_new_settings(b.handle, s);
    wait_for_listed(b, segments_wanted(clip, kSegmentLength));
    auto before = captures(b);
    Status saved = save_last_clip_job(b.handle);
    if (!saved) {
        std::printf("save failed: %s\n", fmt_error(saved.error()).c_str());
        return;
    }
    fs::path file = new_capture(b, before);
    std::printf("clip of %u s (%.2f s of picture): longest break of the tone %.1f ms\n", clip,
                probe(file), testing::longest_tone_break(file.string(), 440) * 1000);
}

// Saves at uneven moments of a segment, each against the counter shown at the press (to its
// 100 ms step).
void press(int saves) {
    Bench b;
    testing::Counter counter(b.x.display());
    Settings s = b.settings;
    s.clip_length_sec = 5;
    s.buffer_enabled = true;
    (void)apply_new_settings(b.handle, s);
    wait_for_listed(b, 1);
    std::vector<double> gaps;
    for (int i = 0; i < saves; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700 + 1300 * (i % 4)));
        auto before = captures(b);
        int pressed = counter.shown();
        Status saved = save_last_clip_job(b.handle);
        if (!saved) {
            std::printf("save failed: %s\n", fmt_error(saved.error()).c_str());
            return;
        }
        fs::path file = new_capture(b, before);
        int last = counter_at(file, true);
        int first = counter_at(file, false);
        gaps.push_back(testing::tick_step(last, pressed) * 0.1);
        std::printf(
            "save %d: last frame %.2f s before the press, first frame %.2f s before it; clip "
            "%.2f s, showing %.2f s\n",
            i, gaps.back(), testing::tick_step(first, pressed) * 0.1, probe(file),
            testing::tick_step(first, last) * 0.1);
    }
    std::sort(gaps.begin(), gaps.end());
    std::printf(
        "press to the clip's last frame over %d saves: min %.3f s, median %.3f s, max "
        "%.3f s\n",
        saves, gaps.front(), gaps[gaps.size() / 2], gaps.back());
}

// Recordings of a flash and a beep made at one instant: where the beep lands against the flash.
void sync(int recordings) {
    Bench b;
    Settings s = b.settings;
    s.record_system_audio = true;
    s.record_microphone = false;
    s.fps = 60;
    (void)save_settings(b.handle, s);
    std::vector<double> offsets;
    std::vector<double> midpoints;
    for (int i = 0; i < recordings; ++i) {
        if (!begin_recording(b.handle, std::nullopt)) return;
        auto session = b.app.state.recording.with([](RecordingSlot& slot) { return slot.session; });
        auto played = testing::flash_and_beep(b.x.display(), b.sound.server(),
                                              {std::chrono::milliseconds(1500)},
                                              std::chrono::milliseconds(200));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        auto path = stop_and_encode(b.handle);
        if (!played.ok || !path || !session) {
            std::printf("recording %d failed\n", i);
            return;
        }
        auto flashes = testing::flash_spans(path->string());
        auto beeps = testing::beep_times(path->string());
        if (flashes.size() != 1 || beeps.size() != 1 || played.flashes.size() != 1 ||
            played.beeps.size() != 1) {
            std::printf("recording %d: %zu flashes, %zu beeps\n", i, flashes.size(), beeps.size());
            continue;
        }
        // Where the flash and the beep were really made on the picture's timeline, whose zero is
        // the first frame's grab.
        auto since_start = [&](steady::time_point t) {
            return std::chrono::duration<double>(t - session->started).count();
        };
        double flash = since_start(played.flashes[0]);
        double beep = since_start(played.beeps[0]);
        // The picture shows the flash somewhere after its last dark frame and by its first
        // bright one: the place in there nearest to where it was made.
        double shown = std::clamp(flash, flashes[0].dark, flashes[0].bright);
        // Positive: the sound comes late against the picture, less how far apart the two were
        // really made.
        offsets.push_back(beeps[0] - shown - (beep - flash));
        midpoints.push_back(beeps[0] - (flashes[0].dark + flashes[0].bright) / 2 - (beep - flash));
        std::printf(
            "recording %d: beep %+.1f ms from the flash (the sound %+.1f ms from its instant, the "
            "picture's flash %+.1f ms from its; against the frames' midpoint %+.1f ms; made "
            "%+.1f ms apart, grabs %.1f ms apart)\n",
            i, offsets.back() * 1000, (beeps[0] - beep) * 1000, (shown - flash) * 1000,
            midpoints.back() * 1000, (beep - flash) * 1000,
            (flashes[0].bright - flashes[0].dark) * 1000);
        std::fflush(stdout);
    }
    if (offsets.empty()) return;
    auto [low, high] = std::minmax_element(offsets.begin(), offsets.end());
    auto [mid_low, mid_high] = std::minmax_element(midpoints.begin(), midpoints.end());
    std::printf(
        "flash-and-beep offset over %zu recordings: %+.1f to %+.1f ms, spread %.1f ms (against "
        "the frames' midpoint: %+.1f to %+.1f ms)\n",
        offsets.size(), *low * 1000, *high * 1000, (*high - *low) * 1000, *mid_low * 1000,
        *mid_high * 1000);
}

using testing::BusyLoops;

// Puts the harness above the busy loops where the process may: the display and sound servers,
// whose lateness would otherwise show as the recorder's.
bool raise_servers(Bench& b) {
    bool x = setpriority(PRIO_PROCESS, id_t(b.x.pid()), -10) == 0;
    bool sound = setpriority(PRIO_PROCESS, id_t(b.sound.pid()), -10) == 0;
    return x && sound;
}

// Plays flashes and beeps from a thread at nice -10 (its painter inherits it), so that a busy
// machine delays neither: a player that runs dry splits its beeps.
testing::FlashAndBeepResult raised_flash_and_beep(
    Bench& b, const std::vector<std::chrono::milliseconds>& at) {
    testing::FlashAndBeepResult result;
    std::thread([&] {
        (void)setpriority(PRIO_PROCESS, id_t(gettid()), -10);
        result = testing::flash_and_beep(b.x.display(), b.sound.server(), at,
                                         std::chrono::milliseconds(200));
    }).join();
    return result;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

// Saved clips with a flash and a beep made at one instant every 2 s, spread over the clip's
// segment joins: where each beep lands against its flash.
void clip_sync(int saves, int busy) {
    Bench b;
    Settings s = b.settings;
    s.record_system_audio = true;
    s.record_microphone = true;
    s.fps = 60;
    s.clip_length_sec = 15;
    s.buffer_enabled = true;
    // The microphone is mixed in as always, too quiet to be taken for a beep.
    b.sound.pactl("set-source-volume @DEFAULT_SOURCE@ 2%");
    // The loops run while the clips are recorded and stop for each save's re-encode, which runs
    // below them (nice 10) and would otherwise wait for them to end.
    std::printf("display and sound servers and the harness at nice -10: %s\n",
                raise_servers(b) ? "yes" : "no");
    auto loops = std::make_unique<BusyLoops>(busy);
    std::printf("%d busy loops, load average %s at the start\n", busy, load_average().c_str());
    (void)apply_new_settings(b.handle, s);
    // The clip starts inside a segment, whose first seconds the save skips.
    wait_for_listed(b, 2);
    std::vector<std::chrono::milliseconds> at;
    for (int i = 0; i < 6; ++i) at.push_back(std::chrono::milliseconds(1000 + 2000 * i));
    std::vector<double> all;
    for (int save = 0; save < saves; ++save) {
        auto played = raised_flash_and_beep(b, at);
        std::string load = load_average();
        loops.reset();
        auto before = captures(b);
        Status saved = save_last_clip_job(b.handle);
        loops = std::make_unique<BusyLoops>(busy);
        if (!played.ok || !saved) {
            std::printf("save %d failed: %s\n", save,
                        saved ? played.error.c_str() : fmt_error(saved.error()).c_str());
            return;
        }
        fs::path file = new_capture(b, before);
        auto flashes = testing::flash_spans(file.string());
        auto beeps = testing::beep_times(file.string());
        if (flashes.size() != at.size() || beeps.size() != at.size() ||
            played.flashes.size() != at.size()) {
            std::printf("save %d: %zu flashes, %zu beeps in the clip\n", save, flashes.size(),
                        beeps.size());
            for (const auto& flash : flashes)
                std::printf("  flash %.3f-%.3f\n", flash.dark, flash.bright);
            for (double beep : beeps) std::printf("  beep %.3f\n", beep);
            continue;
        }
        // Each beep against its flash, less how far apart the harness made them: against the
        // midpoint of the flash's last dark and first bright frame (a frame's width unsure), and
        // how far outside those two frames it lands (0 inside them).
        std::string each;
        double outside_most = 0;
        for (size_t i = 0; i < at.size(); ++i) {
            double beep = beeps[i] - played.beep_after_flash[i];
            double midpoint = beep - (flashes[i].dark + flashes[i].bright) / 2;
            double outside = beep - std::clamp(beep, flashes[i].dark, flashes[i].bright);
            if (std::abs(outside) > std::abs(outside_most)) outside_most = outside;
            all.push_back(midpoint);
            char text[48];
            std::snprintf(text, sizeof text, " %+.1f", midpoint * 1000);
            each += text;
        }
        auto first = all.end() - std::ptrdiff_t(at.size());
        auto [low, high] = std::minmax_element(first, all.end());
        std::printf(
            "save %d (load %s): beeps against their flashes' midpoints%s ms (%+.1f to %+.1f); "
            "farthest outside the flash's two frames %+.1f ms\n",
            save, load.c_str(), each.c_str(), *low * 1000, *high * 1000, outside_most * 1000);
        std::fflush(stdout);
    }
    if (all.empty()) return;
    auto [low, high] = std::minmax_element(all.begin(), all.end());
    std::printf(
        "over %d saves, %zu beeps against their flashes' midpoints: %+.1f to %+.1f ms, spread %.1f "
        "ms; load average %s at the end\n",
        saves, all.size(), *low * 1000, *high * 1000, (*high - *low) * 1000,
        load_average().c_str());
}

// Where a file's picture stands still: its frames against a counter that steps every 10 ms. A
// run of frames that show one value is a still picture; the steps the counter moved right after
// it tell what the picture missed.
struct StillRun {
    double at = 0;  // the run's first frame, in seconds
    int repeats = 0;
    int jump_after = 0;
};
struct StillPicture {
    size_t frames = 0;
    int repeats = 0;
    std::vector<StillRun> runs;
    StillRun longest() const {
        StillRun best;
        for (const auto& run : runs) {
            if (run.repeats > best.repeats) best = run;
        }
        return best;
    }
};

StillPicture still_picture(const fs::path& file, int fps) {
    auto ticks = testing::read_counter(file.string(), "", 0);
    StillPicture still;
    still.frames = ticks.size();
    int run = 0;
    for (size_t i = 1; i <= ticks.size(); ++i) {
        if (i < ticks.size() && testing::tick_step(ticks[i - 1], ticks[i]) == 0) {
            ++run;
            ++still.repeats;
            continue;
        }
        if (run > 0) {
            int jump = i < ticks.size() ? testing::tick_step(ticks[i - 1], ticks[i]) : 0;
            still.runs.push_back({double(i - 1 - size_t(run)) / fps, run, jump});
        }
        run = 0;
    }
    return still;
}

// The signed distance from the nearest join to `at`, in seconds; none without joins.
std::optional<double> from_nearest_join(double at, const std::vector<double>& joins) {
    std::optional<double> nearest;
    for (double join : joins) {
        if (!nearest || std::abs(at - join) < std::abs(*nearest)) nearest = at - join;
    }
    return nearest;
}

// A run that starts from two frames before a join to half a second after it lies at the join.
bool at_a_join(double at, const std::vector<double>& joins, int fps) {
    for (double join : joins) {
        if (at >= join - 2.0 / fps && at < join + 0.5) return true;
    }
    return false;
}

// One segment as the buffer wrote it: each frame's time in the file and the counter it shows.
struct SegmentFrames {
    std::string name;
    double listed = 0;  // the length the save's list gives it
    std::vector<double> times;
    std::vector<int> ticks;
};

// `from`: where the clip starts in the segment; the frames before the last one at or before it are
// left out.
SegmentFrames segment_frames(const fs::path& file, double listed, double from) {
    SegmentFrames seg{file.filename().string(), listed, {}, {}};
    std::string text = run_output(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "packet=pts_time -of csv=p=0 '" +
        file.string() + "'");
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line != "N/A") seg.times.push_back(std::atof(line.c_str()));
        at = end + 1;
    }
    std::sort(seg.times.begin(), seg.times.end());
    seg.ticks = testing::read_counter(file.string(), "", 0);
    size_t first = 0;
    while (first + 1 < seg.times.size() && seg.times[first + 1] <= from) ++first;
    if (first > 0 && seg.ticks.size() == seg.times.size()) {
        seg.times.erase(seg.times.begin(), seg.times.begin() + long(first));
        seg.ticks.erase(seg.ticks.begin(), seg.ticks.begin() + long(first));
    }
    return seg;
}

// What the segments of a clip show before the save touches them: the longest time between two
// frames inside a segment (a grab that came late), and at each join how far the counter moved
// from one segment's last frame to the next one's first (one frame is 16.7 ms, the counter
// steps every 10 ms).
struct SegmentGaps {
    double longest_ms = 0;
    double longest_from_start = 0;  // seconds into its segment
    std::string longest_in;
    double longest_early_ms = 0;  // the longest in a segment's first half second
    int join_step_max_ms = 0;
    std::vector<int> join_steps_ms;
    // The listed length less the last frame's time: how long the last frame lasts in the clip.
    double last_frame_max_ms = 0;
    // Each segment's longest time between two frames and how far into it that began.
    std::vector<std::pair<double, double>> each;
};

SegmentGaps segment_gaps(const std::vector<SegmentFrames>& segments) {
    SegmentGaps gaps;
    for (size_t s = 0; s < segments.size(); ++s) {
        const auto& seg = segments[s];
        gaps.each.emplace_back(0, 0);
        for (size_t i = 1; i < seg.times.size(); ++i) {
            double into = seg.times[i - 1];
            if (seg.times[i] - seg.times[i - 1] > gaps.each.back().first / 1000) {
                gaps.each.back() = {(seg.times[i] - seg.times[i - 1]) * 1000, into};
            }
            double gap = (seg.times[i] - seg.times[i - 1]) * 1000;
            if (gap > gaps.longest_ms) {
                gaps.longest_ms = gap;
                gaps.longest_from_start = seg.times[i - 1];
                gaps.longest_in = seg.name;
            }
            if (seg.times[i - 1] < 0.5)
                gaps.longest_early_ms = std::max(gaps.longest_early_ms, gap);
        }
        if (!seg.times.empty() && seg.listed > 0) {
            gaps.last_frame_max_ms =
                std::max(gaps.last_frame_max_ms, (seg.listed - seg.times.back()) * 1000);
        }
        if (s + 1 < segments.size() && !seg.ticks.empty() && !segments[s + 1].ticks.empty()) {
            int step = testing::tick_step(seg.ticks.back(), segments[s + 1].ticks.front()) * 10;
            gaps.join_steps_ms.push_back(step);
            gaps.join_step_max_ms = std::max(gaps.join_step_max_ms, step);
        }
    }
    return gaps;
}

// One round of both roads: a saved clip with its joins and its segments as recorded, and a
// recording of the same length.
struct FreezeRound {
    StillPicture clip;
    std::vector<double> joins;
    SegmentGaps segments;
    StillPicture recording;
    std::string loads;  // at the start, before the save, around the recording
};

std::optional<FreezeRound> freeze_round(Bench& b, const fs::path& keep, uint32_t seconds,
                                        int busy) {
    const int fps = 60;
    FreezeRound round;
    Settings s = b.settings;
    s.fps = fps;
    s.clip_length_sec = seconds;
    s.buffer_enabled = true;
    auto loops = std::make_unique<BusyLoops>(busy);
    round.loads = load_average();
    size_t runs_from = 0;
    {
        std::lock_guard lock(b.runner.mutex);
        runs_from = b.runner.runs.size();
    }
    (void)apply_new_settings(b.handle, s);
    wait_for_listed(b, segments_wanted(seconds, kSegmentLength));
    round.loads += " / " + load_average();
    auto before = captures(b);
    SegmentCuts& cuts = *b.app.state.buffer.cuts;
    auto requested = [&] {
        std::lock_guard lock(cuts.mutex);
        return cuts.requested;
    };
    uint64_t asked_before = requested();
    auto saving = std::async(std::launch::async, [&] { return save_last_clip_job(b.handle); });
    // The clip ends at the save's request: the loops stop once the segment in progress is cut.
    while (requested() == asked_before) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    loops.reset();
    Status saved = saving.get();
    if (!saved) {
        std::printf("save failed: %s\n", fmt_error(saved.error()).c_str());
        return std::nullopt;
    }
    fs::path clip = new_capture(b, before);
    // Where the clip's segments meet: their listed lengths from the start, less the skip.
    std::vector<SegmentFrames> segments;
    {
        std::lock_guard lock(b.runner.mutex);
        for (size_t r = runs_from; r < b.runner.runs.size(); ++r) {
            const auto& args = b.runner.runs[r].kept_args;
            auto ss = std::find(args.begin(), args.end(), "-ss");
            auto list = std::find_if(args.begin(), args.end(),
                                     [](const std::string& a) { return a.ends_with(".txt"); });
            if (ss == args.end() || list == args.end()) continue;
            double end = -std::atof((ss + 1)->c_str());
            std::ifstream in(*list);
            std::string name;
            for (std::string line; std::getline(in, line);) {
                if (line.starts_with("file '")) name = line.substr(6, line.size() - 7);
                if (!line.starts_with("duration ")) continue;
                double listed = std::atof(line.c_str() + 9);
                // A segment the skip passes over entirely is not in the clip.
                if (end + listed > 0)
                    segments.push_back(segment_frames(keep / name, listed, std::max(0.0, -end)));
                end += listed;
                if (end > 0) round.joins.push_back(end);
            }
            if (!round.joins.empty()) round.joins.pop_back();  // the clip's end
        }
    }
    round.segments = segment_gaps(segments);
    round.clip = still_picture(clip, fps);
    s.buffer_enabled = false;
    (void)apply_new_settings(b.handle, s);
    loops = std::make_unique<BusyLoops>(busy);
    round.loads += " / " + load_average();
    if (!begin_recording(b.handle, std::nullopt)) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    round.loads += "-" + load_average();
    loops.reset();
    auto recording = stop_and_encode(b.handle);
    if (!recording) {
        std::printf("recording failed: %s\n", fmt_error(recording.error()).c_str());
        return std::nullopt;
    }
    round.recording = still_picture(*recording, fps);
    std::error_code ec;
    fs::remove(clip, ec);
    fs::remove(*recording, ec);
    return round;
}

void print_round(int number, const FreezeRound& r, int fps) {
    const double frame_ms = 1000.0 / fps;
    StillRun longest = r.clip.longest();
    int at_joins = 0, elsewhere = 0;
    for (const auto& run : r.clip.runs) {
        int& slot = at_a_join(run.at, r.joins, fps) ? at_joins : elsewhere;
        slot = std::max(slot, run.repeats);
    }
    auto from_join = from_nearest_join(longest.at, r.joins);
    std::printf("round %d (load at start / before the save / around the recording: %s)\n", number,
                r.loads.c_str());
    std::printf(
        "  saved clip: %zu frames, %d repeated; longest still %d frames (%.0f ms) at %.2f s, "
        "%+.0f ms from the nearest of %zu joins; longest at a join %d, elsewhere %d\n",
        r.clip.frames, r.clip.repeats, longest.repeats, longest.repeats * frame_ms, longest.at,
        from_join ? *from_join * 1000 : 0.0, r.joins.size(), at_joins, elsewhere);
    std::printf(
        "  its segments as recorded: longest time between two frames %.0f ms (%s, %.2f s into "
        "it), in a segment's first 0.5 s %.0f ms; the counter across each join moved",
        r.segments.longest_ms, r.segments.longest_in.c_str(), r.segments.longest_from_start,
        r.segments.longest_early_ms);
    for (int step : r.segments.join_steps_ms) std::printf(" %d", step);
    std::printf(" ms; a segment's last frame lasts at most %.0f ms\n",
                r.segments.last_frame_max_ms);
    std::printf("  each segment's longest time between two frames, ms at seconds into it:");
    for (auto [ms, into] : r.segments.each) std::printf(" %.0f@%.2f", ms, into);
    std::printf("\n");
    StillRun rec = r.recording.longest();
    std::printf(
        "  recording: %zu frames, %d repeated; longest still %d frames (%.0f ms) at %.2f s\n",
        r.recording.frames, r.recording.repeats, rec.repeats, rec.repeats * frame_ms, rec.at);
}

// The longest still picture in saved clips, against their segment joins, and in recordings of the
// same length, which have none, over several rounds. The busy loops run while the picture is
// recorded and stop before the re-encodes, which run below them (nice 10) and would otherwise wait
// for the loops to end. The display server and the counter's painter are raised above the loops
// where the process may do so, so that the screen itself keeps time and what stands still is the
// recorder's. The segments are read as the buffer wrote them too, so that a freeze the capture
// made is told from one the save's re-encode made.
void freeze(uint32_t seconds, int busy, int rounds) {
    Bench b;
    testing::TempDir keep;
    b.runner.keep = keep.path();
    bool raised = setpriority(PRIO_PROCESS, id_t(b.x.pid()), -10) == 0;
    testing::Counter counter(b.x.display(), std::chrono::milliseconds(10), -10);
    std::printf("display server and counter at nice -10: %s; %d busy loops, %d rounds\n",
                raised ? "yes" : "no", busy, rounds);
    const int fps = 60;
    std::vector<FreezeRound> done;
    for (int i = 0; i < rounds; ++i) {
        auto round = freeze_round(b, keep.path(), seconds, busy);
        if (!round) break;
        print_round(i + 1, *round, fps);
        std::fflush(stdout);
        done.push_back(std::move(*round));
    }
    std::printf("longest still picture, frames: saved clip");
    for (const auto& r : done) std::printf(" %d", r.clip.longest().repeats);
    std::printf("; recording");
    for (const auto& r : done) std::printf(" %d", r.recording.longest().repeats);
    std::printf("; load average %s at the end\n", load_average().c_str());
}

// The mean level of a file's sound in dBFS; -91 for silence or none.
double mean_volume(const fs::path& file) {
    std::string out = run_output("ffmpeg -v info -nostats -i '" + file.string() +
                                 "' -map 0:a:0 -af volumedetect -f null - 2>&1");
    auto at = out.find("mean_volume:");
    return at == std::string::npos ? -91 : std::atof(out.c_str() + at + 12);
}

// The buffer (10 s clips, 30 fps, the microphone's steady tone) under `busy` busy loops at its own
// priority for `seconds`, while the most segments its folder holds is noted; then two saves, the
// first as the loops end and the second right after it: each clip's last and first frame against
// the counter shown at its press, and its sound's level (the tone is about -9 dBFS, silence -91).
void load(int busy, double seconds) {
    constexpr uint32_t kClip = 10;
    Bench b;
    std::printf("display and sound servers and the counter at nice -10: %s\n",
                raise_servers(b) ? "yes" : "no");
    testing::Counter counter(b.x.display(), std::chrono::milliseconds(100), -10);
    Settings s = b.settings;
    s.clip_length_sec = kClip;
    s.fps = 30;
    s.buffer_enabled = true;
    (void)apply_new_settings(b.handle, s);
    auto folder = buffer_folder(b.handle);
    if (!folder) return;
    wait_for_listed(b, 1);
    std::string load_before = load_average();
    auto loops = std::make_unique<BusyLoops>(busy);
    size_t most = 0;
    for (auto end = steady::now() + std::chrono::duration<double>(seconds); steady::now() < end;) {
        most = std::max(most, testing::segments_in_folder(*folder));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string load_loaded = load_average();
    std::printf(
        "%d busy loops for %.0f s (load %s before, %s at the press): the folder held at most %zu "
        "segments (a clip keeps %llu)\n",
        busy, seconds, load_before.c_str(), load_loaded.c_str(), most,
        (unsigned long long)segments_kept(kClip, kSegmentLength));
    for (int save = 0; save < 2; ++save) {
        auto before = captures(b);
        loops.reset();
        int pressed = counter.due();
        auto start = steady::now();
        Status saved = save_last_clip_job(b.handle);
        double took = seconds_since(start);
        if (!saved) {
            std::printf("save %d (%.1f s): failed: %s\n", save, took,
                        fmt_error(saved.error()).c_str());
            continue;
        }
        fs::path file = new_capture(b, before);
        int last = counter_at(file, true);
        int first = counter_at(file, false);
        std::printf(
            "save %d (%.1f s): last frame %.1f s before the press, first %.1f s before it; clip "
            "%.2f s, sound %.1f dBFS\n",
            save, took, testing::tick_step(last, pressed) * 0.1,
            testing::tick_step(first, pressed) * 0.1, probe(file), mean_volume(file));
    }
    std::printf("load average %s at the end\n", load_average().c_str());
}

// How many of a file's frames show a counter value the frame before did not.
size_t distinct_values(const std::vector<int>& ticks) {
    size_t distinct = ticks.empty() ? 0 : 1;
    for (size_t i = 1; i < ticks.size(); ++i) {
        if (ticks[i] != ticks[i - 1]) ++distinct;
    }
    return distinct;
}

// A recording of `seconds` at 60 fps beside `busy` busy loops at its own priority, and beside the
// replay buffer when asked, as a user records on an overloaded machine: how long after the press
// its start returned and its first frame was grabbed; where its picture begins and ends against the
// presses (a counter that steps every 10 ms, painted above the loops); the frames it kept, dropped
// and missed; its sound (the microphone's tone plays at about -9 dBFS). The loops end once the
// capture has stopped, before the finishing's re-encode, which runs below them.
void record_under_load(int busy, double seconds, bool with_buffer) {
    Bench b;
    std::printf("display and sound servers and the counter at nice -10: %s\n",
                raise_servers(b) ? "yes" : "no");
    testing::Counter counter(b.x.display(), std::chrono::milliseconds(10), -10);
    Settings s = b.settings;
    s.fps = 60;
    s.clip_length_sec = 30;
    s.buffer_enabled = with_buffer;
    (void)apply_new_settings(b.handle, s);
    if (with_buffer) wait_for_listed(b, 1);
    auto loops = std::make_unique<BusyLoops>(busy);
    // The load takes hold before the press.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::string load_at_press = load_average();
    auto before = captures(b);
    const int pressed = counter.due();
    const auto press = steady::now();
    Status begun = begin_recording(b.handle, std::nullopt);
    const double start_returned = seconds_since(press);
    if (!begun) {
        std::printf("%d loops (load %s): the start failed after %.2f s: %s; %zu files left\n", busy,
                    load_at_press.c_str(), start_returned, fmt_error(begun.error()).c_str(),
                    captures(b).size() - before.size());
        return;
    }
    auto session = b.app.state.recording.with([](RecordingSlot& slot) { return slot.session; });
    auto control = session->capture->control;
    const double first_grabbed = std::chrono::duration<double>(session->started - press).count();
    std::this_thread::sleep_until(press + std::chrono::duration_cast<steady::duration>(
                                              std::chrono::duration<double>(seconds)));
    const int stopped = counter.due();
    std::string load_at_stop = load_average();
    // The finishing reports to the main thread, which is this one.
    std::thread ending_loops([&] {
        while (!control->ended()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        loops.reset();
    });
    auto finished = stop_and_encode(b.handle);
    ending_loops.join();
    if (!finished) std::printf("the finish failed: %s\n", fmt_error(finished.error()).c_str());
    fs::path file = new_capture(b, before);
    auto ticks = testing::read_counter(file.string(), "", 0);
    if (ticks.empty()) {
        std::printf("no picture in %s\n", file.c_str());
        return;
    }
    std::printf(
        "%d loops%s (load %s at the press, %s at the stop): start returned %.2f s after the press, "
        "first frame grabbed %.2f s after it; the picture runs from %.2f s after the press to "
        "%.2f s before the stop (%.2f s of the %.2f s between them); %zu frames, %zu distinct; "
        "the capture kept %llu frames, dropped %llu the encoder had no room for, %llu frame "
        "times passed ungrabbed; sound %.2f s at %.1f dBFS\n",
        busy, with_buffer ? " beside the buffer" : "", load_at_press.c_str(), load_at_stop.c_str(),
        start_returned, first_grabbed, testing::tick_step(pressed, ticks.front()) * 0.01,
        testing::tick_step(ticks.back(), stopped) * 0.01,
        testing::tick_step(ticks.front(), ticks.back()) * 0.01,
        testing::tick_step(pressed, stopped) * 0.01, ticks.size(), distinct_values(ticks),
        (unsigned long long)control->frames_encoded.load(),
        (unsigned long long)control->frames_dropped.load(),
        (unsigned long long)control->frames_missed.load(), probe_stream(file, "a:0"),
        mean_volume(file));
}

// What one save costs, on segments this harness's buffer records (see save_cost.h).
void save_cost(uint32_t clip, int fps) {
    Bench b;
    testing::TempDir work;
    bench::SaveCostHarness harness{b.handle, b.settings, b.x.display(), work.path()};
    bench::save_cost(harness, clip, uint32_t(fps));
}

}  // namespace
}  // namespace zorvo

int main(int argc, char** argv) {
    zorvo::return_large_blocks_at_once();
    std::string what = argc > 1 ? argv[1] : "coverage";
    double value = argc > 2 ? std::atof(argv[2]) : 0;
    if (what == "coverage") zorvo::coverage(value > 0 ? value : 120);
    if (what == "save") zorvo::save(uint32_t(value > 0 ? value : 30));
    if (what == "stop") zorvo::stop(value > 0 ? value : 60);
    if (what == "dropout") zorvo::dropout(uint32_t(value > 0 ? value : 30));
    if (what == "press") zorvo::press(value > 0 ? int(value) : 10);
    if (what == "sync") zorvo::sync(value > 0 ? int(value) : 10);
    int busy = argc > 3 ? std::atoi(argv[3]) : 0;
    if (what == "clipsync") zorvo::clip_sync(value > 0 ? int(value) : 10, busy);
    int runs = argc > 4 ? std::atoi(argv[4]) : 3;
    if (what == "freeze") zorvo::freeze(uint32_t(value > 0 ? value : 30), busy, std::max(runs, 1));
    if (what == "load") zorvo::load(value > 0 ? int(value) : 16, busy > 0 ? busy : 60);
    if (what == "savecost")
        zorvo::save_cost(uint32_t(value > 0 ? value : 30), busy > 0 ? busy : 30);
    if (what == "recload") {
        zorvo::record_under_load(value > 0 ? int(value) : 16, busy > 0 ? busy : 30, runs == 1);
    }
    return 0;
}
