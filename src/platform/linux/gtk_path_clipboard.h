#pragma once

#include <string>

#include "core/result.h"

namespace zorvo {

// Puts a file's path on the desktop's clipboard so that a paste names that file (main thread): as
// the file's URI, the way file managers offer files (text/uri-list, x-special/gnome-copied-files),
// and as text only where the path is valid UTF-8, since no text names any other.
Status offer_path_on_clipboard(const std::string& path);

}  // namespace zorvo
