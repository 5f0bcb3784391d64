#include "platform/linux/proc_process_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zorvo {
namespace {

// Both files are small; a cap keeps a hostile or odd entry from costing more than a page.
constexpr size_t kMaxRead = 4096;

// Reads up to kMaxRead bytes; a process that vanished or is not ours to read gives nothing.
std::string read_small_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string data(kMaxRead, '\0');
    size_t used = 0;
    while (used < data.size()) {
        ssize_t n = ::read(fd, data.data() + used, data.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        used += static_cast<size_t>(n);
    }
    ::close(fd);
    data.resize(used);
    return data;
}

bool is_pid(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::string argv0_base_name(const std::string& cmdline) {
    std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    size_t cut = argv0.find_last_of("/\\");
    return cut == std::string::npos ? argv0 : argv0.substr(cut + 1);
}

}  // namespace

std::vector<std::string> ProcProcessList::image_names() {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(root_, ec);
    if (ec) return names;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto& dir = it->path();
        if (!is_pid(dir.filename().string())) continue;

        std::string comm = read_small_file(dir / "comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (!comm.empty()) names.push_back(std::move(comm));

        std::string base = argv0_base_name(read_small_file(dir / "cmdline"));
        if (!base.empty()) names.push_back(std::move(base));
    }
    return names;
}

}  // namespace zorvo
