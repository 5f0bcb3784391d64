#pragma once

// How the kernel schedules the threads of this process, read from outside each thread, for the
// tests of the grabbing thread's priority.

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace zorvo::testing {

struct ThreadScheduling {
    // As sched_getscheduler gives it: the policy, SCHED_RESET_ON_FORK added when set.
    int policy = -1;
    int priority = 0;
    int nice = 0;
    // The fair scheduler's slice in nanoseconds, where the kernel shows it.
    std::optional<long long> slice_ns;
};

inline std::optional<long long> thread_slice_ns(pid_t thread) {
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/sched");
    for (std::string line; std::getline(file, line);) {
        if (!line.starts_with("se.slice")) continue;
        auto colon = line.find(':');
        if (colon != std::string::npos) return std::stoll(line.substr(colon + 1));
    }
    return std::nullopt;
}

inline ThreadScheduling thread_scheduling(pid_t thread) {
    ThreadScheduling scheduling;
    scheduling.policy = sched_getscheduler(thread);
    sched_param param{};
    if (sched_getparam(thread, &param) == 0) scheduling.priority = param.sched_priority;
    scheduling.nice = getpriority(PRIO_PROCESS, id_t(thread));
    scheduling.slice_ns = thread_slice_ns(thread);
    return scheduling;
}

// The thread's name as the kernel keeps it.
inline std::string thread_name(pid_t thread) {
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

// Whether this process may lower a thread's nice value below 0.
inline bool lower_nice_allowed_directly() {
    bool allowed = false;
    std::thread([&] { allowed = setpriority(PRIO_PROCESS, id_t(gettid()), -1) == 0; }).join();
    return allowed;
}

// Every thread of this process now, by thread id.
inline std::map<pid_t, ThreadScheduling> own_threads() {
    std::map<pid_t, ThreadScheduling> threads;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return threads;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        pid_t thread = pid_t(std::stol(entry->d_name));
        threads[thread] = thread_scheduling(thread);
    }
    closedir(tasks);
    return threads;
}

}  // namespace zorvo::testing
