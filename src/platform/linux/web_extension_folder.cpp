/*
 * Checks two folders found from the executable's own folder, the installed prefix first, and
 * returns the first one holding the extension library.
 */
#include "platform/linux/web_extension_folder.h"

#include <system_error>

namespace zorvo {

std::string find_web_extension_folder(const std::filesystem::path& executable) {
    namespace fs = std::filesystem;
    fs::path beside = executable.parent_path();
    for (const fs::path& folder :
         {(beside / ".." / "lib" / "zorvo" / "web-extensions").lexically_normal(),
          beside / "web-extensions"}) {
        // An error such as a missing or unreadable folder counts as not found.
        std::error_code ec;
        if (fs::is_regular_file(folder / kWebExtensionFile, ec)) return folder.string();
    }
    return {};
}

}  // namespace zorvo
