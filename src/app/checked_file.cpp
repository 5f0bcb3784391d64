#include "app/checked_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "core/path_within.h"

namespace zorvo {

namespace fs = std::filesystem;

FilePlaces page_file_places(AppHandle& app) {
    return FilePlaces{file_scope_roots(app), false, own_folders(app)};
}

FilePlaces picked_file_places(AppHandle& app) {
    return FilePlaces{{}, true, own_folders(app)};
}

namespace {

fs::path canonical_or_empty(const fs::path& folder) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(folder, ec);
    return ec ? fs::path() : canonical;
}

// In one of the program's own folders and none of the subfolders it shares, by where the file
// lies. The shared subfolders are taken as named: one that is a link to elsewhere shares nothing
// of the folder it leads back into.
bool lies_in_own_folder(const fs::path& real, const std::vector<OwnFolder>& own) {
    for (const OwnFolder& folder : own) {
        fs::path canonical = canonical_or_empty(folder.path);
        if (canonical.empty() || !path_is_within(real, canonical)) continue;
        bool shared = std::any_of(
            folder.shared_subfolders.begin(), folder.shared_subfolders.end(),
            [&](const std::string& name) { return path_is_within(real, canonical / name); });
        if (!shared) return true;
    }
    return false;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether a regular file in the folder or below it (links not followed, the shared subfolders of
// the top left out) is the file `target`.
bool holds_file(const fs::path& folder, const std::vector<std::string>& shared,
                const struct stat& target) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it.depth() == 0 && std::find(shared.begin(), shared.end(), name) != shared.end()) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat entry {};
        if (::lstat(it->path().c_str(), &entry) == 0 && S_ISREG(entry.st_mode) &&
            same_file(entry, target)) {
            return true;
        }
    }
    return false;
}

// One of the program's own files under a second name: a hard link anywhere passes every check of
// where it lies. Only a file with more than one name can be such a link.
bool is_own_file(const struct stat& opened, const std::vector<OwnFolder>& own) {
    if (opened.st_nlink < 2) return false;
    return std::any_of(own.begin(), own.end(), [&](const OwnFolder& folder) {
        return holds_file(folder.path, folder.shared_subfolders, opened);
    });
}

FileOpening refused(FileRefusal why, int system_error = 0) {
    FileOpening opening;
    opening.refusal = why;
    opening.system_error = system_error;
    return opening;
}

// A name that leads to no file (nothing by that name, a file where a folder should be, a loop of
// links, a name too long) is missing; any other failure is the system refusing to open it.
FileOpening failed_with(int system_error) {
    const bool leads_nowhere = system_error == ENOENT || system_error == ENOTDIR ||
                               system_error == ELOOP || system_error == ENAMETOOLONG;
    return refused(leads_nowhere ? FileRefusal::Missing : FileRefusal::Unreadable, system_error);
}

}  // namespace

FileOpening open_checked_file(const FilePlaces& places, std::string_view path) {
    const std::string named(path);
    // The system would see the path only up to a NUL: what it names cannot be checked.
    if (named.empty() || named.find('\0') != std::string::npos) {
        return refused(FileRefusal::NotAFile);
    }
    if (!places.any_place && named.front() != '/') return refused(FileRefusal::OutOfPlace);
    // O_PATH takes hold of whatever the name leads to without opening it for reading, so a
    // device or a pipe is never acted on before it is refused.
    UniqueFd located(::open(named.c_str(), O_PATH | O_CLOEXEC));
    if (!located) return failed_with(errno);
    const std::string descriptor = "/proc/self/fd/" + std::to_string(located.get());
    std::error_code ec;
    fs::path real = fs::read_symlink(descriptor, ec);
    if (ec) return failed_with(ec.value());
    // Looked at after its path was read: a file unlinked before then (its path ends in
    // " (deleted)"), like a memory file, has no place in any folder to check.
    struct stat info {};
    if (::fstat(located.get(), &info) != 0) return failed_with(errno);
    if (!S_ISREG(info.st_mode) || info.st_nlink == 0) return refused(FileRefusal::NotAFile);
    if (!places.any_place && !lies_within_roots(real, places.roots)) {
        return refused(FileRefusal::OutOfPlace);
    }
    if (lies_in_own_folder(real, places.own) || is_own_file(info, places.own)) {
        return refused(FileRefusal::Private);
    }
    // Opened again through the descriptor: the same file, whatever its name leads to by now.
    UniqueFd readable(::open(descriptor.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!readable) return failed_with(errno);
    FileOpening opening;
    opening.file = CheckedFile{std::move(readable), std::move(real), uint64_t(info.st_size)};
    return opening;
}

namespace {

// A refusal of the places in words, for a road that does something to files they then are
// `done` ("uploaded"); none when the system refused to open the file.
std::optional<AppError> refusal_in_words(const FileOpening& opening, const std::string& named,
                                         const std::string& done) {
    switch (opening.refusal) {
        case FileRefusal::NotAFile:
            return AppError::message("Only regular files can be " + done + ": " + named);
        case FileRefusal::OutOfPlace:
            return AppError::message("path is outside Zorvo's folders: " + named);
        case FileRefusal::Private:
            return AppError::message("Zorvo's own settings and data cannot be " + done + ": " +
                                     named);
        case FileRefusal::Missing:
        case FileRefusal::Unreadable:
            break;
    }
    return std::nullopt;
}

}  // namespace

Result<CheckedFile> open_page_file(AppHandle& app, std::string_view path) {
    FileOpening opening = open_checked_file(page_file_places(app), path);
    if (opening.file) return std::move(*opening.file);
    if (auto refused = refusal_in_words(opening, std::string(path), "read")) return *refused;
    return error_from_errno(opening.system_error);
}

Result<UniqueFd> open_picked_file(AppHandle& app, std::string_view path) {
    FileOpening opening = open_checked_file(picked_file_places(app), path);
    if (opening.file) return std::move(opening.file->fd);
    const std::string named(path);
    if (auto refused = refusal_in_words(opening, named, "uploaded")) return *refused;
    return AppError::message("Cannot upload " + named + ": " +
                             fmt_error(error_from_errno(opening.system_error)));
}

}  // namespace zorvo
