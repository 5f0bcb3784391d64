#include "platform/linux/xdg_folders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "support/temp_dir.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;

XdgFolders folders_with(std::map<std::string, std::string> env) {
    return XdgFolders([env](const std::string& name) -> std::optional<std::string> {
        auto found = env.find(name);
        if (found == env.end()) return std::nullopt;
        return found->second;
    });
}

TEST(XdgFolders, BaseFoldersFromTheEnvironmentOrHome) {
    auto plain = folders_with({{"HOME", "/home/u"}});
    EXPECT_EQ(plain.roaming_data(), fs::path("/home/u/.config"));
    EXPECT_EQ(plain.local_data(), fs::path("/home/u/.local/share"));
    EXPECT_EQ(plain.videos(), fs::path("/home/u/Videos"));

    auto set =
        folders_with({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}});
    EXPECT_EQ(set.roaming_data(), fs::path("/c"));
    EXPECT_EQ(set.local_data(), fs::path("/d"));

    // Relative values are invalid by the XDG rules and ignored.
    auto relative = folders_with({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel"}});
    EXPECT_EQ(relative.local_data(), fs::path("/home/u/.local/share"));

    auto none = folders_with({});
    EXPECT_FALSE(none.videos().has_value());
    EXPECT_FALSE(none.profile().has_value());
    EXPECT_FALSE(none.roaming_data().has_value());
}

TEST(XdgFolders, VideosFromUserDirs) {
    testing::TempDir home;
    fs::create_directories(home / ".config");
    std::ofstream(home / ".config/user-dirs.dirs")
        << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_VIDEOS_DIR=\"$HOME/My Films\"\n";
    auto folders = folders_with({{"HOME", home.path().string()}});
    EXPECT_EQ(folders.videos(), home / "My Films");
}

TEST(UserDirs, ParsesTheVideosLine) {
    const fs::path home = "/home/u";
    const std::vector<std::pair<std::string, std::optional<fs::path>>> cases = {
        {"XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", fs::path("/home/u/Videos")},
        {"XDG_VIDEOS_DIR=\"/srv/media\"", fs::path("/srv/media")},
        {"XDG_VIDEOS_DIR=\"$HOME/a\\\"b\"", fs::path("/home/u/a\"b")},
        {"XDG_VIDEOS_DIR=\"$HOME/\"", std::nullopt},  // disabled
        {"XDG_VIDEOS_DIR=\"$HOME\"", std::nullopt},
        {"XDG_VIDEOS_DIR=\"relative\"", std::nullopt},
        {"# XDG_VIDEOS_DIR=\"/x\"", std::nullopt},
        {"XDG_VIDEOS_DIR=$HOME/unquoted", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_user_dirs_videos(text, home), expected) << text;
    }
}

}  // namespace
}  // namespace zorvo
