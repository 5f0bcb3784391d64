#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace zorvo::testing {

// What a folder holds, sorted by path, so that two listings compare whatever order the file
// system hands them out in. A folder that cannot be listed, or is not there, fails the test.
inline std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        found.push_back(it->path());
    }
    if (ec) ADD_FAILURE() << "cannot list " << folder << ": " << ec.message();
    std::sort(found.begin(), found.end());
    return found;
}

// The names of what a folder holds, sorted; as files_in.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& file : files_in(folder)) names.push_back(file.filename().string());
    return names;
}

}  // namespace zorvo::testing
