#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace zorvo {

// One program run: argv is handed to the program as it is (never through a shell), standard
// input reads end of file at once, and both output streams are captured.
struct ProcessRequest {
    // A path with a slash is used as it is; a bare name is looked up on PATH.
    std::filesystem::path program;
    std::vector<std::string> args;
    // Zero: no limit. Past it the program and everything it started are killed.
    std::chrono::milliseconds time_limit{0};
    // Zero: none. When neither output stream has given a byte for this long, the program and
    // everything it started are killed: a program that reports its progress as it works is
    // thus stopped only when it hangs, never for being slow.
    std::chrono::milliseconds stall_limit{0};
    // When set and it turns true, the program is killed and the run ends as cancelled.
    const std::atomic<bool>* cancel = nullptr;
    // Keeps at most this many bytes of each stream, the last ones (the end says why it failed).
    size_t max_captured_bytes = 4 << 20;
    // Added to the program's nice value from its start (the result is at most 19), so a
    // background job gives way to work that keeps the caller's priority.
    int nice_increment = 0;
    // When set, a change of this file (its size or its last write) counts as output for the
    // stall limit: a program may work on its output file for long without a word.
    std::filesystem::path progress_file{};
    // Zero: none. Once both output streams have ended, which a program does as it exits, the
    // program must exit within this; past it, it and everything it started are killed.
    std::chrono::milliseconds exit_limit{0};
    // Open descriptors the program inherits under the same numbers: a file the caller checked,
    // which the program reads as /proc/self/fd/<number> and never by a name that may change.
    std::vector<int> shared_fds = {};
};

struct ProcessOutcome {
    // DidNotExit: it ended both output streams but did not exit within the exit limit.
    enum class End { Exited, Signalled, TimedOut, Stalled, Cancelled, DidNotExit };
    End end = End::Exited;
    // The exit status when the program exited, the signal number when it was signalled.
    int code = 0;
    std::string out;
    std::string err;

    bool succeeded() const { return end == End::Exited && code == 0; }
};

// Starts programs for the core. A failure to start is an Io error with the system's text; every
// started program gives an outcome, however it ended.
class ProcessRunner {
  public:
    virtual ~ProcessRunner() = default;
    // Runs the program and waits until it ended and both streams are read to their end.
    virtual Result<ProcessOutcome> run(const ProcessRequest& request) = 0;
    // Starts the program and returns at once; its outputs go nowhere and nobody waits for it.
    virtual Status start_detached(const std::filesystem::path& program,
                                  const std::vector<std::string>& args) = 0;
};

}  // namespace zorvo
