#include "app/path_scope.h"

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

Status check_picked_file(AppHandle& app, std::string_view path) {
    const std::string named(path);
    // The system would see the path only up to a NUL: what it names cannot be checked.
    if (named.find('\0') != std::string::npos) {
        return AppError::message("Only regular files can be uploaded: " + named);
    }
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::path(named), ec);
    if (ec) {
        return AppError::message("Cannot upload " + named + ": " + fmt_error(error_from_io(ec)));
    }
    if (within_any(resolved, own_folders(app)) && !within_any(resolved, file_scope_roots(app))) {
        return AppError::message("Zorvo's own settings and data cannot be uploaded: " + named);
    }
    fs::file_status status = fs::status(resolved, ec);
    if (status.type() == fs::file_type::not_found) return {};
    if (ec) {
        return AppError::message("Cannot upload " + named + ": " + fmt_error(error_from_io(ec)));
    }
    if (status.type() != fs::file_type::regular) {
        return AppError::message("Only regular files can be uploaded: " + named);
    }
    return {};
}

}  // namespace zorvo
