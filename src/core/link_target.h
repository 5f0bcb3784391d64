#pragma once

#include <filesystem>

#include "core/result.h"

namespace zorvo {

// The path a chain of symbolic links at the end of `path` leads to: each link's target in turn
// (a relative one taken from the link's own folder) until a path that is no link or does not
// exist. The path itself when it is no link. Folders along the way are left as written, so the
// result names the same file the system would open. Fails on a loop and when a link cannot be
// examined.
Result<std::filesystem::path> follow_links(const std::filesystem::path& path);

}  // namespace zorvo
