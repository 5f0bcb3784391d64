#include "app/path_scope.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "app/app_folders.h"
#include "app/app_handle.h"
#include "core/path_within.h"

namespace zorvo {

namespace fs = std::filesystem;

std::vector<fs::path> file_scope_roots(AppHandle& app) {
    std::vector<fs::path> roots;
    if (auto videos = app.folders.videos()) {
        roots.push_back(*videos / "Zorvo");
    } else if (auto profile = app.folders.profile()) {
        roots.push_back(*profile / "Videos" / "Zorvo");
    }
    if (auto profile = app.folders.profile()) roots.push_back(*profile / "Movies" / "Zorvo");
    if (auto local = app.folders.local_data()) {
        // Only the folders of captures: beside them lie the key file that opens the saved API key,
        // the web view's storage and the replay buffer's segments.
        for (const char* name : kCaptureSubfolders) roots.push_back(*local / kAppIdentifier / name);
    }
    return roots;
}

namespace {

bool within_any(const fs::path& resolved, const std::vector<fs::path>& roots) {
    for (const fs::path& root : roots) {
        std::error_code ec;
        fs::path canonical_root = fs::weakly_canonical(root, ec);
        if (ec) continue;
        if (path_is_within(resolved, canonical_root)) return true;
    }
    return false;
}

}  // namespace

Result<fs::path> confine_to_roots(const std::vector<fs::path>& roots, std::string_view path) {
    fs::path given(path);
    auto refuse = [&] {
        return AppError::message("path is outside Zorvo's folders: " + std::string(path));
    };
    if (path.empty() || !given.is_absolute() || path.find('\0') != std::string_view::npos) {
        return refuse();
    }
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(given, ec);
    if (ec) return refuse();
    if (within_any(resolved, roots)) return resolved;
    return refuse();
}

Result<fs::path> confine_to_file_scope(AppHandle& app, std::string_view path) {
    return confine_to_roots(file_scope_roots(app), path);
}

std::vector<fs::path> own_folders(AppHandle& app) {
    std::vector<fs::path> folders;
    if (auto roaming = app.folders.roaming_data()) folders.push_back(*roaming / kAppIdentifier);
    if (auto local = app.folders.local_data()) folders.push_back(*local / kAppIdentifier);
    return folders;
}

Result<UniqueFd> open_picked_file(AppHandle& app, std::string_view path) {
    const std::string named(path);
    auto cannot = [&](const AppError& why) {
        return AppError::message("Cannot upload " + named + ": " + fmt_error(why));
    };
    auto not_a_file = [&] {
        return AppError::message("Only regular files can be uploaded: " + named);
    };
    // The system would see the path only up to a NUL: what it names cannot be checked.
    if (named.find('\0') != std::string::npos) return not_a_file();
    // O_PATH takes hold of whatever the name leads to without opening it for reading, so a
    // device or a pipe is never acted on before it is refused.
    UniqueFd located(::open(named.c_str(), O_PATH | O_CLOEXEC));
    if (!located) return cannot(error_from_errno(errno));
    struct stat info {};
    if (::fstat(located.get(), &info) != 0) return cannot(error_from_errno(errno));
    // Without a link in any folder (a memory file, a deleted one) it has no place to check.
    if (!S_ISREG(info.st_mode) || info.st_nlink == 0) return not_a_file();
    const std::string descriptor = "/proc/self/fd/" + std::to_string(located.get());
    std::error_code ec;
    const fs::path real = fs::read_symlink(descriptor, ec);
    if (ec) return cannot(error_from_io(ec));
    if (within_any(real, own_folders(app)) && !within_any(real, file_scope_roots(app))) {
        return AppError::message("Zorvo's own settings and data cannot be uploaded: " + named);
    }
    // Opened again through the descriptor: the same file, whatever its name leads to by now.
    UniqueFd readable(::open(descriptor.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!readable) return cannot(error_from_errno(errno));
    return readable;
}

}  // namespace zorvo
