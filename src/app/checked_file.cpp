#include "app/checked_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "app/own_files.h"

namespace zorvo {

namespace fs = std::filesystem;

FilePlaces page_file_places(AppHandle& app) {
    return FilePlaces{file_scope_roots(app), own_folders(app)};
}

FilePlaces picked_file_places(AppHandle& app) {
    return FilePlaces{std::nullopt, own_folders(app)};
}

namespace {

FileOpening refused(FileRefusal why, int system_error = 0) {
    return FileRefused{why, system_error};
}

// A name that leads to no file (nothing by that name, a file where a folder should be, a loop of
// links, a name too long) is missing; any other failure is the system refusing to open it.
FileOpening failed_with(int system_error) {
    const bool leads_nowhere = system_error == ENOENT || system_error == ENOTDIR ||
                               system_error == ELOOP || system_error == ENAMETOOLONG;
    return refused(leads_nowhere ? FileRefusal::Missing : FileRefusal::Unreadable, system_error);
}

// Whether the name, its links resolved now, leads into the roots: a name that does though the
// file opened lay elsewhere was changed while it was read.
bool name_leads_within(const std::string& named, const std::vector<fs::path>& roots) {
    std::error_code ec;
    fs::path now = fs::weakly_canonical(named, ec);
    return !ec && lies_within_roots(now, roots);
}

// Whether the name leads now to a regular file with a name in some folder: where the file opened
// had none left, another took its name while it was read.
bool name_leads_to_a_file(const std::string& named) {
    struct stat info {};
    return ::stat(named.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink > 0;
}

}  // namespace

FileOpening open_checked_file(const FilePlaces& places, std::string_view path) {
    const std::string named(path);
    // The system would see the path only up to a NUL: what it names cannot be checked.
    if (named.empty() || named.find('\0') != std::string::npos) {
        return refused(FileRefusal::NotAFile);
    }
    if (places.roots && named.front() != '/') return refused(FileRefusal::OutOfPlace);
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
    if (!S_ISREG(info.st_mode)) return refused(FileRefusal::NotAFile);
    if (info.st_nlink == 0) {
        return refused(name_leads_to_a_file(named) ? FileRefusal::Changed : FileRefusal::NotAFile);
    }
    if (places.roots && !lies_within_roots(real, *places.roots)) {
        return refused(name_leads_within(named, *places.roots) ? FileRefusal::Changed
                                                               : FileRefusal::OutOfPlace);
    }
    if (lies_in_own_folder(real, places.own)) return refused(FileRefusal::Private);
    // Compared whatever the number of its names: a bind mount is a second way to a file with one.
    OwnIdentity identity = own_identity(info, places.own);
    if (identity.verdict == OwnIdentity::Verdict::Own) return refused(FileRefusal::Private);
    if (identity.verdict == OwnIdentity::Verdict::Unknown) {
        return refused(FileRefusal::Unverified, identity.system_error);
    }
    // Opened again through the descriptor: the same file, whatever its name leads to by now.
    UniqueFd readable(::open(descriptor.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!readable) return failed_with(errno);
    return CheckedFile{std::move(readable), std::move(real), uint64_t(info.st_size)};
}

std::optional<AppError> refusal_in_words(const FileRefused& refused, std::string_view named,
                                         std::string_view done) {
    const std::string path(named);
    switch (refused.why) {
        case FileRefusal::NotAFile:
            return AppError::message("Only regular files can be " + std::string(done) + ": " +
                                     path);
        case FileRefusal::OutOfPlace:
            return AppError::message("path is outside Zorvo's folders: " + path);
        case FileRefusal::Private:
            return AppError::message("Zorvo's own settings and data cannot be " +
                                     std::string(done) + ": " + path);
        case FileRefusal::Unverified:
            return AppError::message("Cannot tell whether " + path +
                                     " is one of Zorvo's own files: " +
                                     fmt_error(error_from_errno(refused.system_error)));
        case FileRefusal::Changed:
            return changed_while_read(named);
        case FileRefusal::Missing:
        case FileRefusal::Unreadable:
            break;
    }
    return std::nullopt;
}

AppError changed_while_read(std::string_view named) {
    return AppError::message("the file changed while it was read: " + std::string(named));
}

Result<CheckedFile> open_file_in(const FilePlaces& places, std::string_view path) {
    FileOpening opening = open_checked_file(places, path);
    if (auto* file = std::get_if<CheckedFile>(&opening)) return std::move(*file);
    const FileRefused& refused = std::get<FileRefused>(opening);
    if (auto in_words = refusal_in_words(refused, path, "read")) return *in_words;
    return error_from_errno(refused.system_error);
}

Result<CheckedFile> open_page_file(AppHandle& app, std::string_view path) {
    return open_file_in(page_file_places(app), path);
}

Result<UniqueFd> open_picked_file(AppHandle& app, std::string_view path) {
    FileOpening opening = open_checked_file(picked_file_places(app), path);
    if (auto* file = std::get_if<CheckedFile>(&opening)) return std::move(file->fd);
    const FileRefused& refused = std::get<FileRefused>(opening);
    if (auto in_words = refusal_in_words(refused, path, "uploaded")) return *in_words;
    return AppError::message("Cannot upload " + std::string(path) + ": " +
                             fmt_error(error_from_errno(refused.system_error)));
}

}  // namespace zorvo
