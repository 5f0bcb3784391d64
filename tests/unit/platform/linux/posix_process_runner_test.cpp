#include "platform/linux/posix_process_runner.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zorvo {
namespace {

ProcessRequest shell(std::string script) {
    return ProcessRequest{"/bin/sh", {"-c", script}};
}

TEST(PosixProcessRunner, CapturesBothStreamsInFullWithoutDeadlock) {
    PosixProcessRunner runner;
    // 1 MiB on each stream at once: a runner that reads one pipe at a time would hang.
    auto outcome = runner.run(shell(
        "head -c 1048576 /dev/zero | tr '\\0' o & head -c 1048576 /dev/zero | tr '\\0' e >&2; "
        "wait; exit 3"));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome->end, ProcessOutcome::End::Exited);
    EXPECT_EQ(outcome->code, 3);
    EXPECT_EQ(outcome->out, std::string(1048576, 'o'));
    EXPECT_EQ(outcome->err, std::string(1048576, 'e'));
}

TEST(PosixProcessRunner, ArgumentsReachTheProgramAsTheyAreAndStdinIsEmpty) {
    PosixProcessRunner runner;
    std::string hostile = "a b'\"$(touch /tmp/x);&|\n*";
    auto outcome = runner.run({"/bin/sh", {"-c", "cat; printf '%s' \"$1\"", "sh", hostile}});
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome->out, hostile);
}

TEST(PosixProcessRunner, AMissingProgramIsAnIoErrorWithTheSystemText) {
    PosixProcessRunner runner;
    auto outcome = runner.run({"/nonexistent/ffmpeg", {}});
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), AppError::io("No such file or directory (os error 2)"));
}

TEST(PosixProcessRunner, ANiceIncrementLowersTheProgramAndWhatItStartsButNotTheCaller) {
    PosixProcessRunner runner;
    const int own = ::getpriority(PRIO_PROCESS, 0);
    struct Case {
        int increment;
        int expected;
    };
    for (const Case& c : {Case{0, own}, Case{7, std::min(19, own + 7)}, Case{40, 19}}) {
        // The shell's own value and that of a program it starts.
        ProcessRequest request = shell("cut -d ' ' -f 19 /proc/$$/stat; nice");
        request.nice_increment = c.increment;
        auto outcome = runner.run(request);
        ASSERT_TRUE(outcome.ok());
        std::string expected = std::to_string(c.expected) + "\n";
        EXPECT_EQ(outcome->out, expected + expected) << "increment " << c.increment;
    }
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), own);
}

// Whether the process has ended: it is gone, or a zombie nobody reaped yet.
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    auto state_at = line.rfind(") ");
    return state_at != std::string::npos && line.compare(state_at + 2, 1, "Z") == 0;
}

TEST(PosixProcessRunner, TheWatchdogKillsAHungProgramAndWhatItStarted) {
    PosixProcessRunner runner;
    testing::TempDir dir;
    const auto pids_file = dir / "pids";
    // The shell writes its own pid and that of the program it started, then both hang.
    ProcessRequest request =
        shell("sleep 60 & echo $$ $! > '" + pids_file.string() + "'; sleep 60");
    // Long enough that even a loaded machine runs the shell's first line before it.
    request.time_limit = std::chrono::milliseconds(1000);
    auto outcome = runner.run(request);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome->end, ProcessOutcome::End::TimedOut);
    EXPECT_FALSE(outcome->succeeded());

    pid_t shell_pid = 0;
    pid_t started_pid = 0;
    std::ifstream(pids_file) >> shell_pid >> started_pid;
    ASSERT_GT(shell_pid, 0) << "the shell wrote no pids within the time limit";
    ASSERT_GT(started_pid, 0);
    EXPECT_TRUE(testing::wait_until([&] { return ended(shell_pid); }, std::chrono::seconds(10)))
        << "the shell " << shell_pid << " still runs";
    EXPECT_TRUE(testing::wait_until([&] { return ended(started_pid); }, std::chrono::seconds(10)))
        << "the program it started, " << started_pid << ", still runs";
}

// A slow program that keeps writing runs to its end however long it takes; one whose output
// stands still is stopped.
TEST(PosixProcessRunner, TheWatchdogStopsOnlyAProgramWhoseOutputStandsStill) {
    PosixProcessRunner runner;
    // Wide margins: a loaded machine may hold the shell between its writes.
    const auto stall_limit = std::chrono::milliseconds(2000);
    ProcessRequest slow =
        shell("i=0; while [ $i -lt 30 ]; do echo $i >&2; sleep 0.1; i=$((i+1)); done");
    slow.stall_limit = stall_limit;
    const auto started = std::chrono::steady_clock::now();
    auto outcome = runner.run(slow);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome->end, ProcessOutcome::End::Exited);
    EXPECT_EQ(outcome->code, 0);
    // It ran for longer than the stall limit in all.
    EXPECT_GT(std::chrono::steady_clock::now() - started, stall_limit);

    ProcessRequest stuck = shell("echo started; sleep 60");
    stuck.stall_limit = stall_limit;
    outcome = runner.run(stuck);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome->end, ProcessOutcome::End::Stalled);
    EXPECT_EQ(outcome->out, "started\n");
}

// A program ends both output streams as it exits: one that ended them and lives on has hung at
// its end, and is killed with what it started once the exit limit has passed.
TEST(PosixProcessRunner, AProgramThatEndsItsOutputButDoesNotExitIsKilledPastTheExitLimit) {
    PosixProcessRunner runner;
    testing::TempDir dir;
    const auto pids_file = dir / "pids";
    ProcessRequest request = shell("echo done; exec >&- 2>&-; sleep 60 & echo $$ $! > '" +
                                   pids_file.string() + "'; wait");
    request.exit_limit = std::chrono::milliseconds(1000);
    auto outcome = runner.run(request);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome->end, ProcessOutcome::End::DidNotExit);
    EXPECT_FALSE(outcome->succeeded());
    EXPECT_EQ(outcome->out, "done\n");
    pid_t shell_pid = 0;
    pid_t started_pid = 0;
    std::ifstream(pids_file) >> shell_pid >> started_pid;
    ASSERT_GT(shell_pid, 0) << "the shell wrote no pids within the exit limit";
    EXPECT_TRUE(testing::wait_until([&] { return ended(shell_pid); }, std::chrono::seconds(10)));
    EXPECT_TRUE(testing::wait_until([&] { return ended(started_pid); }, std::chrono::seconds(10)));
}

TEST(PosixProcessRunner, ACancelStopsTheRun) {
    PosixProcessRunner runner;
    std::atomic<bool> cancel{false};
    ProcessRequest request = shell("sleep 60");
    request.cancel = &cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel = true;
    });
    auto outcome = runner.run(request);
    canceller.join();
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome->end, ProcessOutcome::End::Cancelled);
}

}  // namespace
}  // namespace zorvo
