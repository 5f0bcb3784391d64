#pragma once

#include <string_view>

namespace zorvo {

// Writes one line to standard error. Lines from several threads never interleave. Each caller
// starts its line with the bracketed tag of its area, for example "[ffmpeg] ...".
void log_line(std::string_view line);

}  // namespace zorvo
