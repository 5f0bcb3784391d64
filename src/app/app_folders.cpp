/*
 * Resolves and creates the program's folders. Each getter asks the handle's KnownFolders for a
 * base, appends fixed components and hands the path to ensure_folder. A caller therefore gets a
 * path that was a folder at the moment of the call, or the error from creating it. A base the
 * platform cannot give yields Io "unknown path" with nothing created.
 */
#include "app/app_folders.h"

#include <system_error>

#include "app/app_handle.h"

namespace zorvo {

namespace fs = std::filesystem;

fs::path join_path(const fs::path& folder, std::string name) {
    return folder / std::move(name);
}

// Errors from create_directories become Io through error_from_io; an existing path that is not a
// folder gives ENOTDIR.
Status ensure_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return error_from_io(ec);
    // create_directories succeeds on an existing non-folder when it is the last component.
    if (!fs::is_directory(folder, ec)) return error_from_errno(ENOTDIR);
    return {};
}

namespace {

// Gives the folder back only when ensure_folder succeeded; otherwise its error.
Result<fs::path> created(fs::path folder) {
    if (auto status = ensure_folder(folder); !status) return status.error();
    return folder;
}

}  // namespace

// The platform's Videos folder comes first, then the profile's; a profile of /home/a gives
// /home/a/Videos/Zorvo.
Result<fs::path> videos_folder(AppHandle& app) {
    fs::path base;
    if (auto videos = app.folders.videos()) {
        base = *videos;
    } else if (auto profile = app.folders.profile()) {
        base = *profile / "Videos";
    } else {
        return AppError::io("unknown path");
    }
    return created(base / "Zorvo");
}

Result<fs::path> roaming_app_folder(AppHandle& app) {
    auto base = app.folders.roaming_data();
    if (!base) return AppError::io("unknown path");
    return created(*base / kAppIdentifier);
}

Result<fs::path> local_app_folder(AppHandle& app) {
    auto base = app.folders.local_data();
    if (!base) return AppError::io("unknown path");
    return created(*base / kAppIdentifier);
}

Result<fs::path> local_app_subfolder(AppHandle& app, const std::string& name) {
    auto base = app.folders.local_data();
    if (!base) return AppError::io("unknown path");
    // Every missing parent is created too, the identifier's folder included.
    return created(*base / kAppIdentifier / name);
}

Result<fs::path> captures_dir(AppHandle& app) {
    return local_app_subfolder(app, "captures");
}

}  // namespace zorvo
