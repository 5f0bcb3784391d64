#pragma once

#include <filesystem>
#include <string>

#include "core/result.h"

namespace zorvo {

struct AppHandle;

// The path of a new capture file "zorvo-<unix ns>.<ext>" in the media folder (to_media) or the
// captures folder. Creates the folder, never the file. Names are strictly increasing within the
// process and skip past any file that already exists, so no capture overwrites another.
Result<std::filesystem::path> new_capture_path(AppHandle& app, const std::string& extension,
                                               bool to_media);

}  // namespace zorvo
