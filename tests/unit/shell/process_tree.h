#pragma once

// The processes a started program started in turn (WebKit's web and network processes), found
// through /proc.

#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace zorvo::testing {

inline std::string proc_text(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pids of the programs `pid` started, whichever of its threads started them.
inline std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> found;
    std::error_code ec;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (std::filesystem::directory_iterator it(tasks, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::istringstream children(proc_text((it->path() / "children").string()));
        for (pid_t child; children >> child;) found.push_back(child);
    }
    return found;
}

// The pids under `root` (its children, theirs and so on) whose name starts with `name`.
inline std::vector<pid_t> descendants_named(pid_t root, const std::string& name) {
    std::vector<pid_t> found;
    std::vector<pid_t> parents = {root};
    while (!parents.empty()) {
        pid_t parent = parents.back();
        parents.pop_back();
        for (pid_t child : children_of(parent)) {
            parents.push_back(child);
            if (proc_text("/proc/" + std::to_string(child) + "/comm").starts_with(name)) {
                found.push_back(child);
            }
        }
    }
    return found;
}

// The sum of these fields of a process's /proc/<pid>/smaps_rollup in KiB ("Pss_Anon:",
// "Anonymous:", "Swap:"...), or -1 once the process is gone.
inline long long rollup_kib(pid_t pid, const std::vector<std::string>& fields) {
    std::istringstream rollup(proc_text("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    long long total = -1;
    for (std::string line; std::getline(rollup, line);) {
        std::istringstream words(line);
        std::string key;
        long long kib = 0;
        words >> key >> kib;
        for (const std::string& field : fields) {
            if (key == field) total = std::max(total, 0LL) + kib;
        }
    }
    return total;
}

}  // namespace zorvo::testing
