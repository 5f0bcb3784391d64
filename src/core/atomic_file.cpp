#include "core/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <sstream>

namespace zorvo {

namespace fs = std::filesystem;

namespace {

Status write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return error_from_errno(errno);
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

}  // namespace

Status write_file_atomically(const fs::path& path, std::string_view text, unsigned mode) {
    std::random_device random;
    fs::path temp = path;
    temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(random());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return error_from_errno(errno);
    Status written = write_all(fd, text);
    if (written && ::fsync(fd) != 0) written = error_from_errno(errno);
    if (::close(fd) != 0 && written) written = error_from_errno(errno);
    if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = error_from_errno(errno);
    if (!written) {
        ::unlink(temp.c_str());
        return written;
    }
    // Make the rename itself durable.
    int dir = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

Result<std::string> read_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return error_from_errno(errno);
    std::string out;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return error_from_errno(err);
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace zorvo
