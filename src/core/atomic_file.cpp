#include "core/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <string>

#include "core/folder_entries.h"

namespace zorvo {

namespace fs = std::filesystem;

namespace {

// Writes all of the text into the file, which lies in `folder`.
Status write_all(int fd, std::string_view text, const fs::path& folder) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return error_from_write(errno, folder);
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

// A temporary file is named after its target, the process and a random number:
// <target>.tmp-<pid>-<number>.
constexpr std::string_view kTemporaryMark = ".tmp-";

fs::path temporary_name(const fs::path& path) {
    std::random_device random;
    fs::path temp = path;
    temp +=
        std::string(kTemporaryMark) + std::to_string(::getpid()) + "-" + std::to_string(random());
    return temp;
}

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process that wrote `name` when it ends as a temporary file's name does; 0 otherwise.
pid_t writer_of(std::string_view name) {
    size_t mark = name.rfind(kTemporaryMark);
    if (mark == std::string_view::npos) return 0;
    std::string_view tail = name.substr(mark + kTemporaryMark.size());
    size_t dash = tail.find('-');
    if (dash == std::string_view::npos) return 0;
    std::string_view pid = tail.substr(0, dash);
    // A pid has nine digits at most.
    if (pid.size() > 9 || !all_digits(pid) || !all_digits(tail.substr(dash + 1))) return 0;
    return static_cast<pid_t>(std::stol(std::string(pid)));
}

bool is_running(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// How long a temporary file stays unchanged before it counts as abandoned. A write of a small file
// and its flush to disk take seconds even on a slow network file system, and where machines share
// the folder their clocks may be minutes apart; a left-over file costs only its space meanwhile.
constexpr auto kAbandonedAfter = std::chrono::hours(1);

// Whether the file has not changed for kAbandonedAfter; one changed later than now (by another
// machine's clock) has not.
bool unchanged_for_long(const fs::path& file) {
    std::error_code ec;
    auto changed = fs::last_write_time(file, ec);
    return !ec && fs::file_time_type::clock::now() - changed > kAbandonedAfter;
}

fs::path folder_of(const fs::path& path) {
    return path.parent_path().empty() ? fs::path(".") : path.parent_path();
}

// Writes the text to a new temporary file beside `path`, flushed to disk; its name.
Result<fs::path> write_temporary(const fs::path& path, std::string_view text, unsigned mode) {
    fs::path temp = temporary_name(path);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return error_from_write(errno, folder_of(path));
    // A file system that allots blocks late (or over the network) reports a full disk only at
    // the flush or the close.
    Status written = write_all(fd, text, folder_of(path));
    if (written && ::fsync(fd) != 0) written = error_from_write(errno, folder_of(path));
    if (::close(fd) != 0 && written) written = error_from_write(errno, folder_of(path));
    if (!written) {
        ::unlink(temp.c_str());
        return written.error();
    }
    return temp;
}

// Makes a rename in the folder of `path` durable.
void sync_folder_of(const fs::path& path) {
    int dir = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Puts the written temporary file in place, or removes it when that fails.
Status place(const fs::path& temp, const fs::path& path, bool may_replace) {
    Status placed;
    if (may_replace) {
        if (::rename(temp.c_str(), path.c_str()) != 0) placed = error_from_errno(errno);
    } else {
        placed = rename_without_replacing(temp, path);
    }
    if (!placed) {
        ::unlink(temp.c_str());
        return placed;
    }
    sync_folder_of(path);
    return {};
}

}  // namespace

Status write_file_atomically(const fs::path& path, std::string_view text, unsigned mode) {
    auto temp = write_temporary(path, text, mode);
    if (!temp) return temp.error();
    return place(*temp, path, true);
}

Status create_file_atomically(const fs::path& path, std::string_view text, unsigned mode) {
    auto temp = write_temporary(path, text, mode);
    if (!temp) return temp.error();
    return place(*temp, path, false);
}

Status place_written_file(const fs::path& written, const fs::path& path) {
    int fd = ::open(written.c_str(), O_RDONLY | O_CLOEXEC);
    Status synced = fd < 0 ? Status(error_from_errno(errno)) : Status();
    if (fd >= 0 && ::fsync(fd) != 0) synced = error_from_write(errno, folder_of(path));
    if (fd >= 0) ::close(fd);
    if (!synced) {
        ::unlink(written.c_str());
        return synced;
    }
    return place(written, path, true);
}

AppError error_from_write(int errno_value, const fs::path& folder) {
    switch (errno_value) {
        case ENOSPC:
            return AppError::io("The disk is full: no room is left in " + folder.string());
        case EDQUOT:
            return AppError::io("Your disk quota is used up: no room is left in " +
                                folder.string());
        default:
            return error_from_errno(errno_value);
    }
}

std::optional<int> no_room_said_in(std::string_view text) {
    for (int full : {ENOSPC, EDQUOT}) {
        if (text.find(std::strerror(full)) != std::string_view::npos ||
            text.find(error_from_write(full, {}).text()) != std::string_view::npos) {
            return full;
        }
    }
    return std::nullopt;
}

Status rename_without_replacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    if (errno != EINVAL) return error_from_errno(errno);
    // A file system without that kind of rename: a hard link refuses an existing name as well.
    return move_by_link(from, to);
}

Status move_by_link(const fs::path& from, const fs::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0) return error_from_errno(errno);
    if (::unlink(from.c_str()) != 0) {
        int err = errno;
        // Under both names the move is half done: the new name goes again and the move failed.
        ::unlink(to.c_str());
        return error_from_errno(err);
    }
    return {};
}

void remove_stale_temporaries(const fs::path& file) {
    const std::string prefix = file.filename().string();
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    for_each_folder_entry(folder, [&](int folder_fd, const char* entry) {
        std::string_view name(entry);
        if (name.substr(0, prefix.size()) != prefix) return;
        pid_t writer = writer_of(name.substr(prefix.size()));
        // The pid says nothing of a writer in another pid namespace or on another machine: only
        // the file's age tells that its write has ended.
        if (writer > 0 && !is_running(writer) && unchanged_for_long(folder / name)) {
            ::unlinkat(folder_fd, entry, 0);
        }
    });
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
