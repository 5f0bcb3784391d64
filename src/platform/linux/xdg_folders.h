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
    // Reads the process environment.
    XdgFolders();
    // Reads variables through lookup (tests).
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
};

// The value of XDG_VIDEOS_DIR in a user-dirs.dirs text, with $HOME expanded; none when it is
// absent, not absolute or the home folder itself (which the file uses to mean "disabled").
std::optional<std::filesystem::path> parse_user_dirs_videos(const std::string& text,
                                                            const std::filesystem::path& home);

}  // namespace zorvo
