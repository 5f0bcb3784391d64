#pragma once

#include <filesystem>

namespace zorvo {

// Whether path is folder itself or lies beneath it, compared component by component as written
// (callers resolve links and ".." first). A trailing separator on either side changes nothing;
// an empty folder holds nothing.
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace zorvo
