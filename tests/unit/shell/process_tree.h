#pragma once

// The processes a started program started in turn (WebKit's web and network processes), found
// through /proc.

#include <sys/types.h>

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

// The pids under `root` (its children, theirs and so on) whose name starts with `name`.
inline std::vector<pid_t> descendants_named(pid_t root, const std::string& name) {
    std::vector<pid_t> found;
    std::vector<pid_t> parents = {root};
    while (!parents.empty()) {
        pid_t parent = parents.back();
        parents.pop_back();
        std::istringstream children(proc_text("/proc/" + std::to_string(parent) + "/task/" +
                                              std::to_string(parent) + "/children"));
        for (pid_t child; children >> child;) {
            parents.push_back(child);
            if (proc_text("/proc/" + std::to_string(child) + "/comm").starts_with(name)) {
                found.push_back(child);
            }
        }
    }
    return found;
}

}  // namespace zorvo::testing
