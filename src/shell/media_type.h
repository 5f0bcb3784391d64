#pragma once

#include <filesystem>
#include <string>

namespace zorvo {

// The media type of a file the pages read, by its extension; "application/octet-stream" for one
// the pages have no use for.
std::string media_type_for(const std::filesystem::path& path);

}  // namespace zorvo
