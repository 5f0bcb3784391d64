#pragma once

// What tests and benchmarks of the replay buffer on a busy machine share: busy loops at the
// program's own priority, and how many segments the buffer's folder holds.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "support/child_process.h"

namespace zorvo::testing {

// `count` busy loops in processes of their own at the caller's priority, stopped with the object.
class BusyLoops {
  public:
    explicit BusyLoops(int count) {
        for (int i = 0; i < count; ++i) {
            loops_.emplace_back(std::vector<std::string>{"sh", "-c", "while :; do :; done"});
        }
    }

  private:
    std::vector<ChildProcess> loops_;
};

// The segments whose files lie in the buffer's folder, finished or not: every "seg-<number>."
// file counts once for its number (the segment, its picture while its sound is muxed, a save's
// list named after it).
inline size_t segments_in_folder(const std::filesystem::path& folder) {
    std::set<std::string> numbers;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        if (!name.starts_with("seg-")) continue;
        auto end = std::find_if(name.begin() + 4, name.end(),
                                [](unsigned char c) { return !std::isdigit(c); });
        numbers.insert(std::string(name.begin() + 4, end));
    }
    return numbers.size();
}

}  // namespace zorvo::testing
