/*
 * Lists the folders that bound file access, from the platform folders of AppHandle.
 * file_scope_roots gives what pages and file commands may reach, and own_folders gives what no
 * reader may hand out. Both use kCaptureSubfolders, so those subfolders are the one part of the
 * local data folder that is reachable and also left out of the own-folder check.
 */
#include "app/path_scope.h"

#include "app/app_folders.h"
#include "app/app_handle.h"
#include "core/path_within.h"

namespace zorvo {

namespace fs = std::filesystem;

std::vector<fs::path> file_scope_roots(AppHandle& app) {
    std::vector<fs::path> roots;
    // The media folder wins; profile/Videos/Zorvo is used only when no media folder is known, and
    // an unknown profile leaves both out, so the list may be empty.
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

bool lies_within_roots(const fs::path& resolved, const std::vector<fs::path>& roots) {
    for (const fs::path& root : roots) {
        std::error_code ec;
        fs::path canonical_root = fs::weakly_canonical(root, ec);
        // A root that cannot be resolved is skipped. weakly_canonical lets a root that does not
        // exist yet still count.
        if (ec) continue;
        if (path_is_within(resolved, canonical_root)) return true;
    }
    return false;
}

std::vector<OwnFolder> own_folders(AppHandle& app) {
    std::vector<OwnFolder> folders;
    if (auto roaming = app.folders.roaming_data())
        folders.push_back({*roaming / kAppIdentifier, {}});
    if (auto local = app.folders.local_data()) {
        folders.push_back({*local / kAppIdentifier,
                           {std::begin(kCaptureSubfolders), std::end(kCaptureSubfolders)}});
    }
    return folders;
}

}  // namespace zorvo
