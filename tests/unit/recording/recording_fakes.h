#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/settings_file.h"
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
// complete file without a real codec. Counts the encoders alive at once; finishing can be held.
class FileWritingEncoderFactory final : public VideoEncoderFactory {
  public:
    Result<std::unique_ptr<VideoEncoder>> create(const VideoEncoderSettings& settings) override {
        write_bytes(settings.output, 4096);
        std::lock_guard lock(mutex);
        created.push_back(settings.output);
        most_alive = std::max(most_alive, ++alive);
        return std::unique_ptr<VideoEncoder>(new Encoder(*this));
    }
    // While held, every encoder's finish waits.
    void hold_finishes(bool hold) {
        {
            std::lock_guard lock(mutex);
            finishes_held = hold;
        }
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::filesystem::path> created;
    int alive = 0;
    int most_alive = 0;
    bool finishes_held = false;

  private:
    class Encoder final : public VideoEncoder {
      public:
        explicit Encoder(FileWritingEncoderFactory& owner) : owner_(owner) {}
        ~Encoder() override {
            std::lock_guard lock(owner_.mutex);
            --owner_.alive;
        }
        size_t input_slots() const override { return 3; }
        Status load(size_t, const BgraView&) override { return {}; }
        Status encode(size_t, int64_t) override { return {}; }
        Status finish() override {
            std::unique_lock lock(owner_.mutex);
            owner_.changed.wait(lock, [&] { return !owner_.finishes_held; });
            return {};
        }
        std::string codec_name() const override { return "file"; }

      private:
        FileWritingEncoderFactory& owner_;
    };
};

// A stand-in for ffmpeg: logs every run, writes the output file (the last argument when it ends
// in .mp4) unless the run is made to fail, and fails runs whose arguments contain `fail_when`.
// Runs whose arguments contain `slow_when` take `slow_length` and report progress every
// `slow_progress_every`, as on a busy machine; they end as the request's limits would end them,
// though no time passes in the test.
class ScriptedFfmpeg final : public ProcessRunner {
  public:
    std::mutex mutex;
    std::vector<std::vector<std::string>> runs;
    // The nice increment each run asked for, in the order of `runs`.
    std::vector<int> nice_increments;
    std::string fail_when;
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
            std::lock_guard lock(mutex);
            runs.push_back(args);
            nice_increments.push_back(request.nice_increment);
            for (const auto& a : args) {
                if (!fail_when.empty() && a.find(fail_when) != std::string::npos) fail = true;
                if (!slow_when.empty() && a.find(slow_when) != std::string::npos) slow = true;
            }
        }
        ProcessOutcome outcome;
        if (fail) {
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
            if (!args.empty() && args.back().ends_with(".mp4")) {
                write_bytes(args.back(), 100, kFfmpegFill);
            }
            return outcome;
        }
        if (!args.empty() && args.back().ends_with(".mp4")) {
            write_bytes(args.back(), 4096, kFfmpegFill);
        }
        return outcome;
    }
    Status start_detached(const std::filesystem::path&, const std::vector<std::string>&) override {
        return {};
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
};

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
    void save(const Settings& settings) { (void)save_settings(handle_, settings); }
    AppHandle& handle() { return handle_; }

    FakeApp app;
    ScriptedFfmpeg ffmpeg;
    FileWritingEncoderFactory encoders;
    CaptureServices capture{app.screens, encoders, app.audio};

  private:
    AppHandle handle_ = app.handle_with(capture);
};

}  // namespace zorvo::testing
