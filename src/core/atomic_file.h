#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace zorvo {

// Replaces the file as a whole: the text goes to a temporary file beside it, is flushed to disk,
// and is renamed over the target, so a reader or a crash sees the old text or the new, never a
// part. `mode` sets the new file's permissions.
Status write_file_atomically(const std::filesystem::path& path, std::string_view text,
                             unsigned mode = 0644);

// Reads a whole file.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace zorvo
