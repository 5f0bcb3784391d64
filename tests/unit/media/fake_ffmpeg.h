#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/encoder_choice.h"
#include "media/ffmpeg_runner.h"
#include "platform/linux/posix_process_runner.h"
#include "support/temp_dir.h"

namespace zorvo::testing {

// Drives tests/fakes/fake-ffmpeg, which the build puts beside this test binary as "ffmpeg":
// scripts its replies and reads back the argument lists it was run with.
class FakeFfmpeg {
  public:
    FakeFfmpeg() { ::setenv("ZORVO_FAKE_FFMPEG_DIR", dir.path().c_str(), 1); }

    // Scripts the reply of run number n (0-based), or of every run without one when n < 0.
    FakeFfmpeg& reply(int n, int exit_code, const std::string& stderr_text = "",
                      const std::string& stdout_text = "", const std::string* output = nullptr,
                      const std::string& sleep_seconds = "") {
        auto folder = reply_folder(n);
        write(folder / "exit", std::to_string(exit_code));
        if (!stderr_text.empty()) write(folder / "stderr", stderr_text);
        if (!stdout_text.empty()) write(folder / "stdout", stdout_text);
        if (output != nullptr) write(folder / "output", *output);
        if (!sleep_seconds.empty()) write(folder / "sleep", sleep_seconds);
        return *this;
    }
    // A run that writes `content` to its last argument and exits 0.
    FakeFfmpeg& writes(int n, const std::string& content) { return reply(n, 0, "", "", &content); }
    // Adds one more file to the reply of run n (as reply() numbers them): "grow", "rewrite" or
    // "linger", read as tests/fakes/fake-ffmpeg says.
    FakeFfmpeg& also(int n, const std::string& file, const std::string& text) {
        write(reply_folder(n) / file, text);
        return *this;
    }

    std::vector<std::vector<std::string>> calls() const {
        std::vector<std::vector<std::string>> out;
        for (int n = 0;; ++n) {
            std::ifstream in(dir.path() / ("call-" + std::to_string(n)) / "args", std::ios::binary);
            if (!in) break;
            std::stringstream text;
            text << in.rdbuf();
            std::vector<std::string> args;
            std::string all = text.str();
            size_t start = 0;
            for (size_t i = 0; i < all.size(); ++i) {
                if (all[i] == '\0') {
                    args.push_back(all.substr(start, i - start));
                    start = i + 1;
                }
            }
            out.push_back(args);
        }
        return out;
    }

    // What the inputs of run number n (0-based) held, one after the other.
    std::string call_input(int n) const {
        std::ifstream in(dir.path() / ("call-" + std::to_string(n)) / "input", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    // The nice value run number n (0-based) ran with; -100 when it did not run.
    int call_nice(int n) const {
        std::ifstream in(dir.path() / ("call-" + std::to_string(n)) / "nice");
        int value = -100;
        in >> value;
        return value;
    }

    FfmpegContext context() { return FfmpegContext{processes, ffmpeg_path(), encoders}; }

    TempDir dir;
    PosixProcessRunner processes;
    EncoderChoice encoders;

  private:
    std::filesystem::path reply_folder(int n) {
        auto folder = dir.path() / (n < 0 ? std::string("reply") : "reply-" + std::to_string(n));
        std::filesystem::create_directories(folder);
        return folder;
    }
    static void write(const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }
};

}  // namespace zorvo::testing
