#pragma once

#include <filesystem>
#include <optional>

namespace zorvo {

// The user's folders as the desktop names them. Each is none when it cannot be determined.
class KnownFolders {
  public:
    virtual ~KnownFolders() = default;
    // The user's Videos folder.
    virtual std::optional<std::filesystem::path> videos() = 0;
    // The user's home (profile) folder.
    virtual std::optional<std::filesystem::path> profile() = 0;
    // Where per-user settings roam: the parent of our settings folder.
    virtual std::optional<std::filesystem::path> roaming_data() = 0;
    // Where per-user data stays on this machine: the parent of buffer, captures, thumbs, preview.
    virtual std::optional<std::filesystem::path> local_data() = 0;
};

}  // namespace zorvo
