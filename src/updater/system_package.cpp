#include "updater/system_package.h"

#include <unistd.h>

#include <fstream>
#include <string>

namespace zorvo {

namespace {

bool package_lists(const std::filesystem::path& list, const std::filesystem::path& file) {
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);) {
        if (line == file.string()) return true;
    }
    return false;
}

}  // namespace

bool program_belongs_to_system_package(const std::filesystem::path& executable,
                                       const std::filesystem::path& package_database) {
    if (::access(executable.c_str(), W_OK) != 0) return true;
    if (::access(executable.parent_path().c_str(), W_OK) != 0) return true;
    // dpkg names the list after the package, with the architecture where several may coexist.
    for (const char* list : {"zorvo-capture.list", "zorvo-capture:amd64.list"}) {
        if (package_lists(package_database / list, executable)) return true;
    }
    return false;
}

}  // namespace zorvo
