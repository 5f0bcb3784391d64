#include "app/checked_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "app/own_files.h"

namespace zorvo {

namespace fs = std::filesystem;

namespace {

// A name that no longer leads where the check found it: gone, or a folder on the way turned into
// a link or a file.
bool led_elsewhere(int system_error) {
    return system_error == ENOENT || system_error == ENOTDIR || system_error == ELOOP;
}

// The folder that lies at `folder`, reached one name at a time from the root without following a
// link: a link on the way is a change since the path was checked with its links resolved. No
// descriptor, and the system's error in `system_error`, when a name on the way cannot be opened.
UniqueFd open_folder_along(const fs::path& folder, int& system_error) {
    UniqueFd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at) system_error = errno;
    for (const fs::path& part : folder.relative_path()) {
        if (!at) break;
        UniqueFd next(
            ::openat(at.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) system_error = errno;
        at = std::move(next);
    }
    return at;
}

}  // namespace

Status remove_checked_file(const FilePlaces& places, const CheckedFile& file,
                           std::string_view named) {
    struct stat judged {};
    if (::fstat(file.fd.get(), &judged) != 0) return error_from_errno(errno);
    const fs::path name = file.real_path.filename();
    int system_error = 0;
    UniqueFd folder = open_folder_along(file.real_path.parent_path(), system_error);
    if (!folder) {
        return led_elsewhere(system_error) ? changed_while_read(named)
                                           : error_from_errno(system_error);
    }
    // Where the folder lies now: the path that was judged, unless it was moved in the meantime.
    std::error_code ec;
    const fs::path now =
        fs::read_symlink("/proc/self/fd/" + std::to_string(folder.get()), ec) / name;
    if (ec) return error_from_io(ec);
    if (now != file.real_path) return changed_while_read(named);
    // A folder lying in the scope may still be one of the program's own reached another way.
    struct stat folder_info {};
    if (::fstat(folder.get(), &folder_info) != 0) return error_from_errno(errno);
    OwnIdentity own = own_identity(folder_info, places.own);
    if (own.verdict != OwnIdentity::Verdict::NotOwn) {
        const FileRefusal why = own.verdict == OwnIdentity::Verdict::Own ? FileRefusal::Private
                                                                         : FileRefusal::Unverified;
        return *refusal_in_words(FileRefused{why, own.system_error}, named, "deleted");
    }
    struct stat entry {};
    if (::fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        return error_from_errno(errno);
    }
    if (!same_identity(entry, judged)) return changed_while_read(named);
    if (::unlinkat(folder.get(), name.c_str(), 0) != 0) return error_from_errno(errno);
    return {};
}

}  // namespace zorvo
