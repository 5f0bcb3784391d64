// What one program run costs: runs the program with this process's own descriptors, priority and
// process group (so whoever started this one sees the program's output and can end it), and
// writes its wall time, CPU time and peak memory to REPORT as one line:
//
//   zorvo_child_cost REPORT PROGRAM [ARGS...]
//
//   wall=<s> user=<s> sys=<s> max_rss_kib=<n> peak_pss_kib=<n> peak_threads=<n> samples=<n>
//
// CPU and the largest resident set come from wait4 and are exact; the proportional set size
// (shared pages split among the processes that map them) and the thread count are sampled every
// 50 ms from /proc, so a peak shorter than that can be missed. Exits as the program did.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// The value of a "<key>: <number>" line of a /proc file; 0 without it.
long proc_value(const std::string& file, const std::string& key) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
    }
    return 0;
}

double seconds_of(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zorvo_child_cost REPORT PROGRAM [ARGS...]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
        std::perror("zorvo_child_cost: cannot start the program");
        return 127;
    }
    const std::string proc = "/proc/" + std::to_string(pid);
    long peak_pss = 0;
    long peak_threads = 0;
    long samples = 0;
    int status = 0;
    rusage usage{};
    for (;;) {
        pid_t ended = wait4(pid, &status, WNOHANG, &usage);
        if (ended == pid) break;
        if (ended < 0) {
            std::perror("zorvo_child_cost: wait4");
            return 127;
        }
        peak_pss = std::max(peak_pss, proc_value(proc + "/smaps_rollup", "Pss:"));
        peak_threads = std::max(peak_threads, proc_value(proc + "/status", "Threads:"));
        ++samples;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (FILE* report = std::fopen(argv[1], "w")) {
        std::fprintf(report,
                     "wall=%.3f user=%.3f sys=%.3f max_rss_kib=%ld peak_pss_kib=%ld "
                     "peak_threads=%ld samples=%ld\n",
                     wall, seconds_of(usage.ru_utime), seconds_of(usage.ru_stime), usage.ru_maxrss,
                     peak_pss, peak_threads, samples);
        std::fclose(report);
    }
    if (WIFSIGNALED(status)) {
        // Ends the same way, so the runner that started this one sees the signal.
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
