#pragma once

#include <filesystem>

namespace zorvo {

// Whether the program file belongs to the system's package manager, so only it may replace the
// file: the file or its folder is not writable by this user, or the package database lists the
// file as part of the zorvo-capture package (`package_database` is dpkg's info folder).
bool program_belongs_to_system_package(const std::filesystem::path& executable,
                                       const std::filesystem::path& package_database);

}  // namespace zorvo
