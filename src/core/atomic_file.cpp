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

// Flushes a folder, so that the names a rename gave and took in it are on the disk. A folder
// that cannot be flushed is left as it is: the rename has been done, and telling the caller it
// failed would have it keep or remove a file that already has its new name.
void sync_folder(const fs::path& folder) {
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Flushes the file's data to the disk; errors in the words of a write into `folder`.
Status sync_file(const fs::path& file, const fs::path& folder) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return error_from_errno(errno);
    Status synced;
    if (::fsync(fd) != 0) synced = error_from_write(errno, folder);
    ::close(fd);
    return synced;
}

// 0 once `from` has the name `to` by a hard link and the old name is gone; else the errno of the
// step that failed, with `from` keeping its name.
int link_then_unlink(const fs::path& from, const fs::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
        int err = errno;
        // Under both names the move is half done: the new name goes again and the move failed.
        ::unlink(to.c_str());
        return err;
    }
    return 0;
}

// 0 once the rename is done; else its errno.
int rename_to(const fs::path& from, const fs::path& to, IfTaken if_taken) {
    if (if_taken == IfTaken::Replace) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return errno;
    // A file system without that kind of rename: a hard link refuses an existing name as well.
    return link_then_unlink(from, to);
}

// Renames a file whose data is on the disk, and flushes the folders the rename changed, so that
// the new name is there after a power cut; 0, or the errno of the rename.
int name_durably(const fs::path& from, const fs::path& to, IfTaken if_taken) {
    if (int err = rename_to(from, to, if_taken); err != 0) return err;
    sync_folder(folder_of(to));
    if (folder_of(from) != folder_of(to)) sync_folder(folder_of(from));
    return 0;
}

// Puts the written temporary file in place, or removes it when that fails.
Status place(const fs::path& temp, const fs::path& path, IfTaken if_taken) {
    if (int err = name_durably(temp, path, if_taken); err != 0) {
        ::unlink(temp.c_str());
        return error_from_errno(err);
    }
    return {};
}

}  // namespace

Status write_file_atomically(const fs::path& path, std::string_view text, unsigned mode) {
    auto temp = write_temporary(path, text, mode);
    if (!temp) return temp.error();
    return place(*temp, path, IfTaken::Replace);
}

Status create_file_atomically(const fs::path& path, std::string_view text, unsigned mode) {
    auto temp = write_temporary(path, text, mode);
    if (!temp) return temp.error();
    return place(*temp, path, IfTaken::Refuse);
}

Status place_durably(const fs::path& written, const fs::path& path, IfTaken if_taken) {
    if (Status synced = sync_file(written, folder_of(path)); !synced) return synced;
    if (int err = name_durably(written, path, if_taken); err != 0) return error_from_errno(err);
    return {};
}

Status place_written_file(const fs::path& written, const fs::path& path) {
    Status placed = place_durably(written, path, IfTaken::Replace);
    if (!placed) ::unlink(written.c_str());
    return placed;
}

Status move_durably(const fs::path& from, const fs::path& to) {
    if (Status synced = sync_file(from, folder_of(to)); !synced) return synced;
    int err = name_durably(from, to, IfTaken::Refuse);
    if (err == 0) return {};
    if (err != EXDEV) return error_from_errno(err);
    // No rename reaches another file system: a copy is written beside the new name and placed
    // as any written file is, and only then does the original go.
    fs::path copy = temporary_name(to);
    std::error_code ec;
    fs::copy_file(from, copy, fs::copy_options::none, ec);
    Status placed = ec ? Status(error_from_write(ec.value(), folder_of(to)))
                       : place_durably(copy, to, IfTaken::Refuse);
    if (!placed) {
        ::unlink(copy.c_str());
        return placed;
    }
    ::unlink(from.c_str());
    sync_folder(folder_of(from));
    return {};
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
    int err = rename_to(from, to, IfTaken::Refuse);
    return err == 0 ? Status() : Status(error_from_errno(err));
}

Status move_by_link(const fs::path& from, const fs::path& to) {
    int err = link_then_unlink(from, to);
    return err == 0 ? Status() : Status(error_from_errno(err));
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
