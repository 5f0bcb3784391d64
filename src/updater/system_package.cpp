#include "updater/system_package.h"

#include <unistd.h>

#include <chrono>
#include <string>

namespace zorvo {

namespace {

// One owner as dpkg writes it: the package name, with ":<architecture>" where several may coexist.
bool names_zorvo(std::string_view owner) {
    return owner.substr(0, owner.find(':')) == kSystemPackageName;
}

}  // namespace

bool package_search_names_zorvo(std::string_view answer, const std::filesystem::path& file) {
    const std::string tail = ": " + file.string();
    while (!answer.empty()) {
        size_t end = answer.find('\n');
        std::string_view line = answer.substr(0, end);
        answer = end == std::string_view::npos ? std::string_view{} : answer.substr(end + 1);
        // "<owner>, <owner>: <path>"; the path is matched whole, so a colon inside it is harmless.
        if (line.size() <= tail.size() || !line.ends_with(tail)) continue;
        std::string_view owners = line.substr(0, line.size() - tail.size());
        if (owners.starts_with("diversion by ")) continue;
        while (!owners.empty()) {
            size_t comma = owners.find(", ");
            if (names_zorvo(owners.substr(0, comma))) return true;
            owners =
                comma == std::string_view::npos ? std::string_view{} : owners.substr(comma + 2);
        }
    }
    return false;
}

bool installed_by_package(const std::filesystem::path& file, ProcessRunner& processes,
                          const std::filesystem::path& dpkg_query) {
    ProcessRequest request;
    request.program = dpkg_query;
    request.args = {"--search", file.string()};
    request.time_limit = std::chrono::seconds(10);
    auto outcome = processes.run(request);
    // dpkg-query exits with 1 when no package holds the file.
    return outcome && outcome->succeeded() && package_search_names_zorvo(outcome->out, file);
}

bool program_belongs_to_system_package(const std::filesystem::path& executable,
                                       ProcessRunner& processes,
                                       const std::filesystem::path& dpkg_query) {
    if (::access(executable.c_str(), W_OK) != 0) return true;
    if (::access(executable.parent_path().c_str(), W_OK) != 0) return true;
    return installed_by_package(executable, processes, dpkg_query);
}

}  // namespace zorvo
