#include "app/capture_naming.h"

#include "app/app_folders.h"
#include "app/app_handle.h"

namespace zorvo {

namespace fs = std::filesystem;

Result<fs::path> new_capture_path(AppHandle& app, const std::string& extension, bool to_media) {
    auto folder = to_media ? videos_folder(app) : captures_dir(app);
    if (!folder) return folder.error();
    while (true) {
        std::string name = "zorvo-" + unix_nanos_text(app.capture_times.next()) + "." + extension;
        fs::path path = join_path(*folder, std::move(name));
        std::error_code ec;
        // A name taken by an earlier run (a clock set back) is skipped; the next reading is later.
        if (!fs::exists(fs::symlink_status(path, ec))) return path;
    }
}

}  // namespace zorvo
