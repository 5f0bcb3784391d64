#pragma once

#include <string>
#include <string_view>

namespace zorvo {

// Percent-encodes text as one URL path segment: everything but the unreserved characters is
// escaped, and "." or ".." are escaped whole so they can never mean a parent or the same folder.
std::string encode_path_segment(std::string_view text);

}  // namespace zorvo
