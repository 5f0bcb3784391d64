#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace zorvo {

// Hands files and links to the desktop. Nothing here waits for the program that opens them, and
// no shell ever sees the path or address: each is passed as one argument.
class DesktopOpener {
  public:
    virtual ~DesktopOpener() = default;
    // Opens a local file with its default application.
    virtual Status open_path(const std::filesystem::path& path) = 0;
    // Opens a web or mail address in the desktop's handler for it.
    virtual Status open_url(std::string_view url) = 0;
    // Shows the file selected in the file manager (or, where that cannot be asked, its folder).
    virtual Status reveal(const std::filesystem::path& path) = 0;
};

}  // namespace zorvo
