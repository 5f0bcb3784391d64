#include "save_cost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "app/app_handle.h"
#include "core/atomic_file.h"
#include "media/encoder_choice.h"
#include "media/ffmpeg_runner.h"
#include "media/media_jobs.h"
#include "moving_picture_player.h"
#include "recording/aligned_mux.h"
#include "recording/buffer_segment.h"
#include "recording/replay_buffer.h"
#include "recording/save_clip.h"
#include "recording/segment_store.h"
#include "recording/settings_apply.h"
#include "support/child_process.h"

namespace zorvo::bench {
namespace {

namespace fs = std::filesystem;
using testing::run_output;
using testing::shell_quoted;

// The load averages over 1, 5 and 15 minutes, as uptime gives them.
std::string load_averages() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// One program run as zorvo_child_cost measured it.
struct RunCost {
    double wall = 0;
    double user = 0;
    double sys = 0;
    long max_rss_kib = 0;
    long peak_pss_kib = 0;
    long peak_threads = 0;
    bool succeeded = false;
};

RunCost read_cost(const fs::path& report) {
    RunCost cost;
    std::ifstream in(report);
    std::string line;
    std::getline(in, line);
    std::sscanf(line.c_str(),
                "wall=%lf user=%lf sys=%lf max_rss_kib=%ld peak_pss_kib=%ld peak_threads=%ld",
                &cost.wall, &cost.user, &cost.sys, &cost.max_rss_kib, &cost.peak_pss_kib,
                &cost.peak_threads);
    return cost;
}

// Hands each run to the program's own runner (its priority, watchdog and captured streams)
// through zorvo_child_cost, which measures it, and keeps what each cost.
class CostRunner final : public ProcessRunner {
  public:
    explicit CostRunner(fs::path reports) : reports_(std::move(reports)) {}

    Result<ProcessOutcome> run(const ProcessRequest& request) override {
        fs::path report = reports_ / ("run-" + std::to_string(costs_.size()) + ".txt");
        ProcessRequest measured = request;
        measured.program = tool_;
        measured.args = {path_text(report), path_text(request.program)};
        measured.args.insert(measured.args.end(), request.args.begin(), request.args.end());
        auto outcome = real_.run(measured);
        RunCost cost = read_cost(report);
        cost.succeeded = outcome && outcome->succeeded();
        costs_.push_back(cost);
        return outcome;
    }
    Status start_detached(const fs::path& program, const std::vector<std::string>& args) override {
        return real_.start_detached(program, args);
    }
    size_t runs() const { return costs_.size(); }
    const RunCost& cost(size_t run) const { return costs_.at(run); }

  private:
    PosixProcessRunner real_;
    const fs::path tool_ = fs::read_symlink("/proc/self/exe").parent_path() / "zorvo_child_cost";
    fs::path reports_;
    std::vector<RunCost> costs_;
};

// A clip's worth of the buffer's segments, kept after the buffer has stopped.
struct Footage {
    std::vector<fs::path> files;
    std::vector<double> seconds;
    // Where the footage after a gap starts in the oldest segment (0 without a gap).
    double starts_at_sec = 0;
};

size_t listed_segments(BufferEngine& engine) {
    return engine.segments->with([](auto& listed) { return listed.size(); });
}

// How far into the segment in progress the save is pressed: the clip then ends inside a segment
// and starts inside its oldest one, between two of its keyframes, as most clips do.
constexpr std::chrono::milliseconds kPressInSegment{2500};

// Records with the buffer over the moving picture until a clip's segments are listed (so the
// oldest a clip takes is not the run's first), ends the segment in progress as a save pressed
// into it does, takes the newest segments as the save would, links them into `keep` and stops
// the buffer.
std::optional<Footage> record_footage(SaveCostHarness& h, uint32_t clip, uint32_t fps,
                                      const fs::path& keep) {
    testing::ChildProcess picture = start_moving_picture(h.display, 1920, 1080);
    if (!picture.started()) {
        std::printf("the moving picture did not start\n");
        return std::nullopt;
    }
    Settings s = h.settings;
    s.clip_length_sec = clip;
    s.fps = fps;
    s.buffer_enabled = true;
    if (Status applied = apply_new_settings(h.handle, s); !applied) {
        std::printf("the buffer did not start: %s\n", fmt_error(applied.error()).c_str());
        return std::nullopt;
    }
    BufferEngine& engine = h.handle.state.buffer;
    const uint64_t wanted = segments_wanted(clip, kSegmentLength);
    const auto recording = std::chrono::duration_cast<std::chrono::milliseconds>(
        kSegmentLength * (wanted + 1) + std::chrono::minutes(2));
    if (!testing::wait_until([&] { return listed_segments(engine) >= wanted; }, recording,
                             std::chrono::milliseconds(100))) {
        std::printf("the buffer listed %zu segments in %.0f s\n", listed_segments(engine),
                    std::chrono::duration<double>(recording).count());
        return std::nullopt;
    }
    if (auto newest = newest_segment_end(engine)) {
        std::this_thread::sleep_until(*newest + kPressInSegment);
        std::printf(
            "pressed %.2f s into the segment in progress\n",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - *newest).count());
    }
    if (!end_segment_in_progress(engine, std::chrono::seconds(15))) {
        std::printf("the segment in progress was not listed in time\n");
    }
    PinnedSegments pinned = pin_newest_segments(engine, wanted, double(clip));
    Footage footage{{}, segment_seconds(engine, pinned.files), pinned.starts_at_sec};
    for (const auto& file : pinned.files) {
        std::error_code ec;
        fs::create_hard_link(file, keep / file.filename(), ec);
        if (ec) fs::copy_file(file, keep / file.filename(), ec);
        footage.files.push_back(keep / file.filename());
    }
    if (pinned.lost_before_sec) {
        std::printf("the buffer lost %.2f s before the taken footage\n", *pinned.lost_before_sec);
    }
    release_segments(engine, pinned.files);
    s.buffer_enabled = false;
    (void)apply_new_settings(h.handle, s);
    testing::wait_until([&] { return engine.live_threads->load() == 0; }, std::chrono::minutes(1));
    return footage;
}

// One packet's times in seconds.
struct Packet {
    double pts = 0;
    double dts = 0;
    double duration = 0;
};

// A stream's packets in the file's order; one without all three times is left out.
std::vector<Packet> packets_of(const fs::path& file, const std::string& stream) {
    std::string text = run_output("ffprobe -v error -select_streams " + stream +
                                  " -show_entries packet=pts_time,dts_time,duration_time -of "
                                  "csv=p=0 " +
                                  shell_quoted(file.string()));
    std::vector<Packet> packets;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        Packet p;
        if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &p.pts, &p.dts, &p.duration) == 3) {
            packets.push_back(p);
        }
    }
    return packets;
}

// How a stream's packets follow each other: its span, decode times that do not rise, and the
// widest step between frames (picture) or the widest hole and overlap between packets (sound).
struct StreamFlow {
    size_t packets = 0;
    double first = 0;
    double end = 0;
    size_t dts_not_rising = 0;
    double usual_step_ms = 0;
    double widest_step_ms = 0;
    double narrowest_step_ms = 0;
    size_t steps_over = 0;              // over one and a half of the usual step
    size_t steps_under = 0;             // under half of it
    std::vector<double> join_steps_ms;  // from the last frame before each join to the first after
    double widest_hole_ms = 0;
    double widest_overlap_ms = 0;
};

// `joins`: where the segments meet on the result's timeline, in seconds.
StreamFlow stream_flow(const std::vector<Packet>& packets, bool picture,
                       const std::vector<double>& joins = {}) {
    StreamFlow flow;
    flow.packets = packets.size();
    if (packets.empty()) return flow;
    for (size_t i = 1; i < packets.size(); ++i) {
        if (packets[i].dts <= packets[i - 1].dts) ++flow.dts_not_rising;
        if (!picture) {
            double hole = (packets[i].pts - packets[i - 1].pts - packets[i - 1].duration) * 1000;
            flow.widest_hole_ms = std::max(flow.widest_hole_ms, hole);
            flow.widest_overlap_ms = std::max(flow.widest_overlap_ms, -hole);
        }
    }
    std::vector<double> times;
    for (const auto& p : packets) times.push_back(p.pts);
    std::sort(times.begin(), times.end());
    flow.first = times.front();
    auto last = std::max_element(packets.begin(), packets.end(),
                                 [](const Packet& a, const Packet& b) { return a.pts < b.pts; });
    flow.end = last->pts + last->duration;
    if (!picture || times.size() < 2) return flow;
    std::vector<double> steps;
    for (size_t i = 1; i < times.size(); ++i) steps.push_back((times[i] - times[i - 1]) * 1000);
    std::vector<double> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    flow.usual_step_ms = sorted[sorted.size() / 2];
    flow.narrowest_step_ms = steps.front();
    for (double step : steps) {
        flow.widest_step_ms = std::max(flow.widest_step_ms, step);
        flow.narrowest_step_ms = std::min(flow.narrowest_step_ms, step);
        if (step > flow.usual_step_ms * 1.5) ++flow.steps_over;
        if (step < flow.usual_step_ms * 0.5) ++flow.steps_under;
    }
    // A segment's first frame lies at its join, give or take the times' rounding and the few
    // milliseconds a skip before the input moves the timeline by: the step near the join that is
    // farthest from the usual one.
    const double near = flow.usual_step_ms * 1.5 / 1000;
    for (double join : joins) {
        auto at = std::lower_bound(times.begin(), times.end(), join - near);
        std::optional<double> odd;
        for (; at != times.end() && *at <= join + near; ++at) {
            if (at == times.begin()) continue;
            double step = (*at - *(at - 1)) * 1000;
            if (!odd || std::abs(step - flow.usual_step_ms) > std::abs(*odd - flow.usual_step_ms))
                odd = step;
        }
        if (odd) flow.join_steps_ms.push_back(*odd);
    }
    return flow;
}

// What ffmpeg writes at its error level while it decodes the whole file to nothing: how many
// lines, and the first, leaving out the null output's complaints of two frames on one tick of
// its frame rate (frames less than a frame apart, which the file itself holds in order).
struct DecodeErrors {
    size_t lines = 0;
    size_t same_tick = 0;
    std::string first;
};

DecodeErrors decode_errors(const fs::path& file) {
    std::string text = run_output("ffmpeg -nostdin -v error -i " + shell_quoted(file.string()) +
                                  " -f null - 2>&1");
    DecodeErrors errors;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.find("non monotonically increasing dts to muxer") != std::string::npos) {
            ++errors.same_tick;
        } else if (errors.lines++ == 0) {
            errors.first = line;
        }
    }
    return errors;
}

// What a result holds and whether it plays to its end: its picture's and sound's span against
// the clip's length, the joins' steps, and decode errors.
void print_result(const fs::path& file, double expected, const std::vector<double>& joins) {
    std::error_code ec;
    auto bytes = fs::file_size(file, ec);
    if (ec) {
        std::printf("    no result\n");
        return;
    }
    StreamFlow picture = stream_flow(packets_of(file, "v:0"), true, joins);
    StreamFlow sound = stream_flow(packets_of(file, "a:0"), false);
    const DecodeErrors errors = decode_errors(file);
    // The length the container gives, which players show (an edit list hides what lies before).
    const double said = std::atof(run_output("ffprobe -v error -show_entries format=duration -of "
                                             "csv=p=0 " +
                                             shell_quoted(file.string()))
                                      .c_str());
    std::printf(
        "    result %.1f MB, %.3f s long as its container says: picture %zu frames, %.3f to "
        "%.3f s (%.2f s of %.2f), frames every %.1f ms, steps %.1f to %.1f ms (%zu over 1.5 "
        "frames, %zu under half a frame), decode times not rising %zu; sound %.3f to %.3f s, "
        "widest hole %.1f ms, overlap %.1f ms; decode errors %zu (and %zu frames on one tick of "
        "the check's output)%s%s\n",
        double(bytes) / 1e6, said, picture.packets, picture.first, picture.end,
        picture.end - picture.first, expected, picture.usual_step_ms, picture.narrowest_step_ms,
        picture.widest_step_ms, picture.steps_over, picture.steps_under, picture.dts_not_rising,
        sound.first, sound.end, sound.widest_hole_ms, sound.widest_overlap_ms, errors.lines,
        errors.same_tick, errors.lines > 0 ? ", the first: " : "", errors.first.c_str());
    std::printf("    steps at the joins, ms:");
    for (double step : picture.join_steps_ms) std::printf(" %.1f", step);
    std::printf("\n");
}

std::string command_text(const std::vector<std::string>& args) {
    std::string text = "ffmpeg";
    for (const auto& arg : args) text += " " + arg;
    return text;
}

void print_cost(const std::string& what, const RunCost& c) {
    std::printf(
        "    %s: wall %.2f s, CPU %.2f s (user %.2f, sys %.2f), max RSS %.0f MiB, peak PSS %.0f "
        "MiB, %ld threads%s\n",
        what.c_str(), c.wall, c.user + c.sys, c.user, c.sys, double(c.max_rss_kib) / 1024,
        double(c.peak_pss_kib) / 1024, c.peak_threads, c.succeeded ? "" : " (FAILED)");
}

// One way of making the clip: its ffmpeg arguments (the last one its output) and whether the
// save's check follows it, as it does in the program.
struct Way {
    std::string name;
    std::vector<std::string> args;
    bool checked = false;
};

// Runs one way as the save runs its re-encode (below the program's priority, with its time
// limit), then the check, and prints what each cost and what the result holds.
void measure(const FfmpegContext& ffmpeg, const CostRunner& runner, const Way& way,
             const FfmpegRunOptions& options, double expected, const std::vector<double>& joins) {
    const std::string loads = load_averages();
    std::printf("  %s (load %s at its start)\n    %s\n", way.name.c_str(), loads.c_str(),
                command_text(way.args).c_str());
    std::fflush(stdout);
    const size_t from = runner.runs();
    fs::path made = way.args.back();
    Status ran = run_ffmpeg(ffmpeg, way.args, options);
    if (ran && way.checked) {
        FfmpegRunOptions checks;
        checks.nice_increment = kBackgroundNice;
        fs::path placed = made.parent_path() / (made.stem().stem().string() + ".mp4");
        ran = place_checked(ffmpeg, made, placed, "clip", checks);
        if (ran) made = placed;
    }
    const RunCost total = [&] {
        RunCost sum;
        sum.succeeded = true;
        for (size_t i = from; i < runner.runs(); ++i) {
            const RunCost& c = runner.cost(i);
            sum.wall += c.wall;
            sum.user += c.user;
            sum.sys += c.sys;
            sum.max_rss_kib = std::max(sum.max_rss_kib, c.max_rss_kib);
            sum.peak_pss_kib = std::max(sum.peak_pss_kib, c.peak_pss_kib);
            sum.peak_threads = std::max(sum.peak_threads, c.peak_threads);
            sum.succeeded = sum.succeeded && c.succeeded;
        }
        return sum;
    }();
    if (from < runner.runs()) print_cost("ffmpeg", runner.cost(from));
    if (from + 1 < runner.runs()) {
        print_cost("check (place_checked's decode)", runner.cost(from + 1));
        print_cost("both, one after the other (memory: the larger)", total);
    }
    if (!ran) std::printf("    failed: %s\n", fmt_error(ran.error()).c_str());
    std::printf("    load %s at its end\n", load_averages().c_str());
    print_result(made, expected, joins);
    std::fflush(stdout);
}

// The plain concatenation of the same segments, streams copied: the skip given after the input
// (packets before it dropped, the picture from its first keyframe after it) or before it (the
// concat demuxer seeks to the keyframe before it and the file's edit list hides the rest).
std::vector<std::string> copy_args(const fs::path& list, double skip, bool seek_input,
                                   const std::vector<std::string>& sound, const fs::path& output) {
    std::vector<std::string> args{"-y", "-f", "concat", "-safe", "0"};
    if (seek_input) extend_args(args, {"-ss", seconds_text(skip)});
    extend_args(args, {"-i", path_text(list)});
    if (!seek_input) extend_args(args, {"-ss", seconds_text(skip)});
    extend_args(args, {"-map", "0:v:0", "-map", "0:a?", "-c", "copy"});
    extend_args(args, sound);
    extend_args(args, {"-movflags", "+faststart", path_text(output)});
    return args;
}

void describe_footage(const Footage& footage, double skip) {
    double held = 0;
    uintmax_t bytes = 0;
    std::string each;
    for (size_t i = 0; i < footage.files.size(); ++i) {
        held += footage.seconds[i];
        std::error_code ec;
        bytes += fs::file_size(footage.files[i], ec);
        char text[64];
        std::snprintf(text, sizeof text, " %.3f", footage.seconds[i]);
        each += text;
    }
    std::printf("segments: %zu, listed seconds%s (%.2f s; %.1f Mbit/s with sound), skip %.3f s\n",
                footage.files.size(), each.c_str(), held, double(bytes) * 8 / 1e6 / held, skip);
    std::printf(
        "  %s",
        run_output("ffprobe -v error -show_entries stream=codec_name,width,height,avg_frame_rate,"
                   "bit_rate,sample_rate,channels -of compact=p=0 " +
                   shell_quoted(footage.files.front().string()))
            .c_str());
}

}  // namespace

void save_cost(SaveCostHarness& h, uint32_t clip, uint32_t fps) {
    std::printf("load %s at the start; %u s clip at %u fps from segments recorded at %u fps\n",
                load_averages().c_str(), clip, fps, kSegmentFrameRate);
    fs::path keep = h.work / "segments";
    fs::path out = h.work / "out";
    fs::path reports = h.work / "reports";
    for (const auto& folder : {keep, out, reports}) fs::create_directories(folder);
    auto footage = record_footage(h, clip, fps, keep);
    if (!footage) return;
    // As the save reckons them.
    const double skip = std::max(clip_skip_seconds(clip, footage->seconds), footage->starts_at_sec);
    double held = 0;
    std::vector<double> joins;
    for (double seconds : footage->seconds) {
        held += seconds;
        if (held > skip) joins.push_back(held - skip);
    }
    if (!joins.empty()) joins.pop_back();  // the clip's end
    const double expected = held - skip;
    describe_footage(*footage, skip);
    const fs::path list = keep / "clip.concat.txt";
    if (Status written =
            write_file_atomically(list, concat_list_text(footage->files, footage->seconds));
        !written) {
        std::printf("cannot write the list: %s\n", fmt_error(written.error()).c_str());
        return;
    }

    CostRunner runner(reports);
    FfmpegContext ffmpeg{runner, ffmpeg_path(), process_encoder_choice()};
    FfmpegRunOptions options;
    options.time_limit = ffmpeg_time_limit_for(
        double(footage->files.size()) * std::chrono::duration<double>(kSegmentLength).count());
    options.nice_increment = kBackgroundNice;
    const std::vector<std::string> encoder = configured_encoder_args(ffmpeg, 18);
    // The save's command with options of its own for the decoder (before the input) and the
    // encoder.
    auto save_way = [&](const std::string& name, const std::string& slug,
                        const std::vector<std::string>& decoding,
                        const std::vector<std::string>& encoding, bool checked) {
        std::vector<std::string> with = encoder;
        extend_args(with, encoding);
        Way way{name, save_clip_args(list, skip, fps, with, out / (slug + ".tmp.mp4")), checked};
        way.args.insert(way.args.begin(), decoding.begin(), decoding.end());
        return way;
    };
    const std::vector<std::string> aac{"-c:a", "aac", "-b:a", "192k"};
    const std::vector<Way> ways{
        save_way("the save's re-encode and check, as the program runs them", "save", {}, {}, true),
        save_way("re-encode, encoder threads 2", "enc2", {}, {"-threads", "2"}, false),
        save_way("re-encode, decoder and encoder threads 2", "dec2enc2", {"-threads", "2"},
                 {"-threads", "2"}, false),
        save_way("re-encode, decoder and encoder threads 2, no lookahead (the live encoder's "
                 "x264 options)",
                 "dec2enc2nola", {"-threads", "2"},
                 {"-threads", "2", "-x264-params", "rc-lookahead=0:sync-lookahead=0"}, false),
        save_way("re-encode, decoder and encoder threads 1", "dec1enc1", {"-threads", "1"},
                 {"-threads", "1"}, false),
        {"plain concatenation, streams copied, skip after the input",
         copy_args(list, skip, false, {}, out / "copy_after.tmp.mp4"), true},
        {"plain concatenation, streams copied, skip before the input",
         copy_args(list, skip, true, {}, out / "copy_before.tmp.mp4"), true},
        {"plain concatenation, picture copied, sound to AAC as the save makes it, skip before "
         "the input",
         copy_args(list, skip, true, aac, out / "copy_aac.tmp.mp4"), true},
    };
    for (const auto& way : ways) measure(ffmpeg, runner, way, options, expected, joins);
    std::printf("load %s at the end\n", load_averages().c_str());
}

}  // namespace zorvo::bench
