/*
 * Reads a small regular file whole into a SmallFileRead and reports missing, non-regular,
 * oversized or failing files as states rather than errors. read_small_file opens the path, and
 * read_open_file checks the type and size with fstat on that same descriptor, then reads to end of
 * file. The descriptor is closed whatever the outcome.
 */
#include "core/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zorvo {

namespace {

// Each non-Read outcome is built by one of these helpers, so its text stays empty.
SmallFileRead unreadable(int errno_value) {
    SmallFileRead found;
    found.state = SmallFileRead::State::Unreadable;
    found.problem = error_from_errno(errno_value);
    return found;
}

SmallFileRead with_state(SmallFileRead::State state) {
    SmallFileRead found;
    found.state = state;
    return found;
}

// Reads up to max_bytes + 1 bytes, enough to tell a file that grew past the limit.
SmallFileRead read_open_file(int fd, size_t max_bytes) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return unreadable(errno);
    // The check runs on the open descriptor, so a pipe or device found at open time is reported
    // before any read could wait on it.
    if (!S_ISREG(info.st_mode)) return with_state(SmallFileRead::State::NotAFile);
    if (static_cast<unsigned long long>(info.st_size) > max_bytes) {
        return with_state(SmallFileRead::State::TooLarge);
    }
    SmallFileRead found;
    found.state = SmallFileRead::State::Read;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR) continue;
            return unreadable(errno);
        }
        if (n == 0) break;
        found.text.append(buffer, static_cast<size_t>(n));
        // A file that grew after fstat ends as TooLarge once it passes the limit, and the partial
        // text is dropped. With max_bytes 10, a file stated at 8 bytes that now holds 12 stops
        // after the first read.
        if (found.text.size() > max_bytes) return with_state(SmallFileRead::State::TooLarge);
    }
    return found;
}

}  // namespace

SmallFileRead read_small_file(const std::filesystem::path& path, size_t max_bytes) {
    // O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return with_state(SmallFileRead::State::Missing);
        return unreadable(errno);
    }
    SmallFileRead found = read_open_file(fd, max_bytes);
    ::close(fd);
    return found;
}

}  // namespace zorvo
