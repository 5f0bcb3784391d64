#pragma once

#include <filesystem>
#include <string_view>

#include "platform/process_runner.h"

namespace zorvo {

// The Debian package the program is installed from.
inline constexpr std::string_view kSystemPackageName = "zorvo-capture";

// Whether dpkg's answer to `dpkg-query --search <file>` names the zorvo-capture package (of any
// architecture) among the owners of exactly `file`; diversion lines name no owner.
bool package_search_names_zorvo(std::string_view answer, const std::filesystem::path& file);

// Asks dpkg through its query tool (`dpkg_query`, "dpkg-query" on PATH in the program) whether the
// zorvo-capture package installed `file`. No dpkg, no answer within 10 s, or a file that no
// package holds: false.
bool installed_by_package(const std::filesystem::path& file, ProcessRunner& processes,
                          const std::filesystem::path& dpkg_query);

// Whether only the system's package manager may replace the program file: the file or its folder
// is not writable by this user, or the zorvo-capture package installed it.
bool program_belongs_to_system_package(const std::filesystem::path& executable,
                                       ProcessRunner& processes,
                                       const std::filesystem::path& dpkg_query);

}  // namespace zorvo
