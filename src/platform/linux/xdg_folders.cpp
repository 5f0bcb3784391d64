/*
 * Resolves the XDG base folders and the Videos folder from environment variables read through a
 * replaceable lookup, with HOME as the fallback root.
 */
#include "platform/linux/xdg_folders.h"

#include <glib.h>

#include <cstdlib>

namespace zorvo {

namespace fs = std::filesystem;

XdgFolders::XdgFolders()
    : lookup_([](const std::string& name) -> std::optional<std::string> {
          const char* value = std::getenv(name.c_str());
          if (value == nullptr) return std::nullopt;
          return std::string(value);
      }),
      user_videos_([]() -> std::optional<fs::path> {
          const char* videos = g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS);
          if (videos == nullptr) return std::nullopt;
          return fs::path(videos);
      }) {}

XdgFolders::XdgFolders(Lookup lookup) : lookup_(std::move(lookup)) {}

std::optional<fs::path> XdgFolders::absolute_env(const std::string& name) {
    auto value = lookup_(name);
    // Unset, empty and relative values all count as unset, as the XDG base directory rules
    // require.
    if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
    return fs::path(*value);
}

std::optional<fs::path> XdgFolders::profile() {
    return absolute_env("HOME");
}

std::optional<fs::path> XdgFolders::base_or_home(const std::string& name, const char* home_rel) {
    if (auto base = absolute_env(name)) return base;
    // With XDG_CONFIG_HOME unset and HOME=/home/a, roaming_data gives /home/a/.config; without an
    // absolute HOME there is no folder.
    if (auto home = profile()) return *home / home_rel;
    return std::nullopt;
}

std::optional<fs::path> XdgFolders::roaming_data() {
    return base_or_home("XDG_CONFIG_HOME", ".config");
}

std::optional<fs::path> XdgFolders::local_data() {
    return base_or_home("XDG_DATA_HOME", ".local/share");
}

std::optional<fs::path> XdgFolders::videos() {
    auto home = profile();
    // Without an absolute HOME no Videos folder is given, even when user-dirs.dirs names one.
    if (!home) return std::nullopt;
    if (auto videos = user_videos_ ? user_videos_() : std::nullopt) {
        // user-dirs.dirs names the home folder itself for a folder the user switched off.
        if ((*videos / "").lexically_normal() != (*home / "").lexically_normal()) return videos;
    }
    return *home / "Videos";
}

}  // namespace zorvo
