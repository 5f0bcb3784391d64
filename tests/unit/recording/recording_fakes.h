#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings_file.h"
#include "recording/recorder.h"
#include "support/child_process.h"
#include "support/fake_app.h"

namespace zorvo::testing {

// Writes a file of `bytes` bytes, each `fill`.
inline void write_bytes(const std::filesystem::path& path, size_t bytes, char fill = 'v') {
    std::ofstream out(path, std::ios::binary);
    out << std::string(bytes, fill);
}

// What ScriptedFfmpeg writes into its outputs, unlike the encoder's raw files.
constexpr char kFfmpegFill = 'f';

// An encoder that writes a plausible file: 4 KiB at creation, so the settle wait sees a
// complete file without a real codec. Counts the encoders alive at once; encoding and finishing
// can be held, and encoding made to fail.
// While the disk is full it fails as libav's encoder does there: a new one after creating its
// file empty, one that records when it finishes the file.
class FileWritingEncoderFactory final : public VideoEncoderFactory {
  public:
    Result<std::unique_ptr<VideoEncoder>> create(const VideoEncoderSettings& settings) override {
        if (disk_full) {
            write_bytes(settings.output, 0);
            return AppError::message("MP4 header: No space left on device");
        }
        write_bytes(settings.output, 4096);
        std::lock_guard lock(mutex);
        created.push_back(settings.output);
        most_alive = std::max(most_alive, ++alive);
        return std::unique_ptr<VideoEncoder>(new Encoder(*this, settings.output));
    }
    // While held, every encoder's finish waits.
    void hold_finishes(bool hold) {
        {
            std::lock_guard lock(mutex);
            finishes_held = hold;
        }
        changed.notify_all();
    }
    // While held, every encoder's encode waits, as the encoder of a starved process does.
    void hold_encodes(bool hold) {
        {
            std::lock_guard lock(mutex);
            encodes_held = hold;
        }
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::filesystem::path> created;
    bool encodes_held = false;
    // Every encode fails from now on, as a codec that broke.
    std::atomic<bool> encodes_fail{false};
    int alive = 0;
    int most_alive = 0;
    bool finishes_held = false;
    std::atomic<bool> disk_full{false};
    // The files whose finish failed.
    std::set<std::filesystem::path> unfinished;

  private:
    class Encoder final : public VideoEncoder {
      public:
        Encoder(FileWritingEncoderFactory& owner, std::filesystem::path output)
            : owner_(owner), output_(std::move(output)) {}
        ~Encoder() override {
            std::lock_guard lock(owner_.mutex);
            --owner_.alive;
        }
        size_t input_slots() const override { return 3; }
        Status load(size_t, const BgraView&) override { return {}; }
        Status encode(size_t, int64_t) override {
            std::unique_lock lock(owner_.mutex);
            owner_.changed.wait(lock, [&] { return !owner_.encodes_held; });
            if (owner_.encodes_fail) return AppError::message("the codec broke");
            return {};
        }
        Status finish() override {
            std::unique_lock lock(owner_.mutex);
            owner_.changed.wait(lock, [&] { return !owner_.finishes_held; });
            if (!owner_.disk_full) return {};
            owner_.unfinished.insert(output_);
            return AppError::message("finishing the MP4 file: No space left on device");
        }
        std::string codec_name() const override { return "file"; }

      private:
        FileWritingEncoderFactory& owner_;
        std::filesystem::path output_;
    };
};

// A stand-in for ffmpeg: logs every run, writes the output file (the last argument when it ends
// in .mp4) unless the run is made to fail, and fails runs whose arguments contain `fail_when`.
// Runs whose arguments contain `slow_when` take `slow_length` and report progress every
// `slow_progress_every`, as on a busy machine; they end as the request's limits would end them,
// though no time passes in the test. Runs whose arguments contain the text given to hold_runs_with
// wait, once logged, until the test releases them: a finishing drawn out for as long as the test
// needs.
class ScriptedFfmpeg final : public ProcessRunner {
  public:
    std::mutex mutex;
    std::vector<std::vector<std::string>> runs;
    // The nice increment each run asked for, in the order of `runs`.
    std::vector<int> nice_increments;
    std::string fail_when;
    // A failing run first writes part of its output, as ffmpeg does when the disk fills.
    bool failures_leave_part = false;
    std::string slow_when;
    std::chrono::milliseconds slow_length{0};
    std::chrono::milliseconds slow_progress_every{500};
    // Runs first, on the job's thread, as if the user acted while ffmpeg works.
    std::function<void(const std::vector<std::string>&)> during_run;

    Result<ProcessOutcome> run(const ProcessRequest& request) override {
        std::vector<std::string> args = request.args;
        if (during_run) during_run(args);
        bool fail = false;
        bool slow = false;
        {
            std::unique_lock lock(mutex);
            runs.push_back(args);
            nice_increments.push_back(request.nice_increment);
            bool hold = false;
            for (const auto& a : args) {
                if (!fail_when.empty() && a.find(fail_when) != std::string::npos) fail = true;
                if (!slow_when.empty() && a.find(slow_when) != std::string::npos) slow = true;
                if (!hold_when_.empty() && a.find(hold_when_) != std::string::npos) hold = true;
            }
            if (hold) {
                ++held_;
                held_changed_.notify_all();
                held_changed_.wait(lock, [&] { return hold_when_.empty(); });
                --held_;
            }
        }
        ProcessOutcome outcome;
        bool writes_mp4 = !args.empty() && args.back().ends_with(".mp4");
        if (fail) {
            if (failures_leave_part && writes_mp4) write_bytes(args.back(), 512, kFfmpegFill);
            outcome.code = 1;
            outcome.err = "No space left on device\n";
            return outcome;
        }
        if (slow && request.time_limit.count() > 0 && slow_length > request.time_limit) {
            outcome.end = ProcessOutcome::End::TimedOut;
        } else if (slow && request.stall_limit.count() > 0 &&
                   slow_progress_every > request.stall_limit) {
            outcome.end = ProcessOutcome::End::Stalled;
        }
        if (outcome.end != ProcessOutcome::End::Exited) {
            // Killed on the way: a part of its output is written.
            if (writes_mp4) write_bytes(args.back(), 100, kFfmpegFill);
            return outcome;
        }
        if (writes_mp4) write_bytes(args.back(), 4096, kFfmpegFill);
        return outcome;
    }
    Status start_detached(const std::filesystem::path&, const std::vector<std::string>&) override {
        return {};
    }
    // Holds the runs whose arguments contain the text from now on.
    void hold_runs_with(const std::string& text) {
        std::lock_guard lock(mutex);
        hold_when_ = text;
    }
    // Lets the held runs go on, and holds no more.
    void release_held() {
        {
            std::lock_guard lock(mutex);
            hold_when_.clear();
        }
        held_changed_.notify_all();
    }
    // How many runs wait to be released now.
    int held_runs() {
        std::lock_guard lock(mutex);
        return held_;
    }
    // The runs whose arguments contain the text.
    std::vector<std::vector<std::string>> runs_with(const std::string& text) {
        std::lock_guard lock(mutex);
        std::vector<std::vector<std::string>> out;
        for (const auto& r : runs) {
            for (const auto& a : r) {
                if (a == text) {
                    out.push_back(r);
                    break;
                }
            }
        }
        return out;
    }

  private:
    std::string hold_when_;
    std::condition_variable held_changed_;
    int held_ = 0;
};

// The number n of a segment's file seg-<n>.mp4, of its other files seg-<n>.<what>.mp4 or of its
// sound's folder a-<n>; none for another name.
inline std::optional<uint64_t> segment_number(const std::filesystem::path& segment) {
    static const std::regex name(R"((?:seg-(\d+)\..*mp4)|(?:a-(\d+)))");
    std::smatch match;
    std::string file = segment.filename().string();
    if (!std::regex_match(file, match, name)) return std::nullopt;
    return std::stoull(match[1].matched ? match[1] : match[2]);
}

// The files and sound folders of segments up to the newest listed one that the list does not
// hold: what failed segments and failed muxes left behind.
inline std::vector<std::filesystem::path> segments_left_behind(const std::filesystem::path& folder,
                                                               BufferEngine& engine) {
    auto segments = engine.segments->with([](auto& list) { return list; });
    if (segments.empty()) return {};
    std::set<std::filesystem::path> kept(segments.begin(), segments.end());
    uint64_t newest = segment_number(segments.back()).value();
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        auto number = segment_number(entry.path());
        if (number && *number <= newest && !kept.contains(entry.path())) {
            left.push_back(entry.path());
        }
    }
    return left;
}

// Whether a call on another thread has returned.
template <class T>
bool returned(const std::future<T>& call) {
    return call.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The events of one name sent so far.
inline std::vector<SentEvent> events_named(FakeApp& app, std::string_view name) {
    std::vector<SentEvent> found;
    for (const auto& e : app.events.events()) {
        if (e.name == name) found.push_back(e);
    }
    return found;
}

// The "capture-error" events sent so far: what failed.
inline std::vector<SentEvent> capture_errors(FakeApp& app) {
    return events_named(app, "capture-error");
}

// The "capture-notice" events sent so far: what a capture that succeeded lost.
inline std::vector<SentEvent> capture_notices(FakeApp& app) {
    return events_named(app, "capture-notice");
}

// A FakeApp whose screens encode into real files and whose ffmpeg is scripted.
class RecordingApp {
  public:
    RecordingApp() {
        app.processes.delegate = &ffmpeg;
        app.screens.monitor_list = {{"one", 0, 0, 65, 49, true}};
        // Neither sound source unless a test asks for one.
        Settings settings;
        settings.record_system_audio = false;
        settings.discord_rpc_enabled = false;
        save(settings);
    }
    // A recording that a failed check left running is finished, so that the test ends by its
    // check rather than by tearing down a running capture.
    ~RecordingApp() {
        encoders.hold_encodes(false);
        if (app.state.recording_active()) (void)finish_recording(handle_);
    }
    RecordingApp(const RecordingApp&) = delete;
    RecordingApp& operator=(const RecordingApp&) = delete;

    void save(const Settings& settings) { (void)save_settings(handle_, settings); }
    // Waits for the check, until the deadline, while running what other threads hand the main
    // thread, as the program's main loop does.
    bool wait_pumping(const std::function<bool()>& check, std::chrono::milliseconds deadline) {
        return wait_until(
            [&] {
                app.main_thread.pump();
                return check();
            },
            deadline);
    }
    AppHandle& handle() { return handle_; }

    FakeApp app;
    ScriptedFfmpeg ffmpeg;
    FileWritingEncoderFactory encoders;
    CaptureServices capture{app.screens, encoders, app.audio};

  private:
    AppHandle handle_ = app.handle_with(capture);
};

}  // namespace zorvo::testing
