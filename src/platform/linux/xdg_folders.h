#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/known_folders.h"

namespace zorvo {

// The XDG base and user folders: $XDG_CONFIG_HOME (~/.config) roams, $XDG_DATA_HOME
// (~/.local/share) holds local data, and XDG_VIDEOS_DIR from user-dirs.dirs (else ~/Videos) is
// the Videos folder.
class XdgFolders final : public KnownFolders {
  public:
    using Lookup = std::function<std::optional<std::string>(const std::string&)>;
    // Reads the process environment, and user-dirs.dirs as GLib does for the whole desktop: once
    // per process.
    XdgFolders();
    // Reads variables through lookup and no user-dirs.dirs: the Videos folder is ~/Videos (tests).
    explicit XdgFolders(Lookup lookup);

    std::optional<std::filesystem::path> videos() override;
    std::optional<std::filesystem::path> profile() override;
    std::optional<std::filesystem::path> roaming_data() override;
    std::optional<std::filesystem::path> local_data() override;

  private:
    std::optional<std::filesystem::path> absolute_env(const std::string& name);
    std::optional<std::filesystem::path> base_or_home(const std::string& name,
                                                      const char* home_rel);

    Lookup lookup_;
    // The Videos folder user-dirs.dirs names, if it names one.
    std::function<std::optional<std::filesystem::path>()> user_videos_;
};

}  // namespace zorvo
