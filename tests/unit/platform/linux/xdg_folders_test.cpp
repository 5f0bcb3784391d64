/*
 * Checks how XdgFolders derives base folders, first through an injected lookup over a fixed map.
 * The Videos folder is also checked in fresh child processes started through env -i with the probe
 * program, so that GLib's once-per-process read of user-dirs.dirs sees each case's file. Cases
 * cover XDG_CONFIG_HOME and XDG_DATA_HOME overrides, relative values falling back to the HOME
 * defaults, no HOME giving no folders, and user-dirs.dirs lines that are honoured or ignored.
 */
#include "platform/linux/xdg_folders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "platform/linux/posix_process_runner.h"
#include "support/temp_dir.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;

// The lambda holds its own copy of the map, so the returned XdgFolders stays usable after the
// caller's map is gone; names not in the map read as unset.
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

    // With no HOME at all, none of the folders has a value.
    auto none = folders_with({});
    EXPECT_FALSE(none.videos().has_value());
    EXPECT_FALSE(none.profile().has_value());
    EXPECT_FALSE(none.roaming_data().has_value());
}

// The Videos folder of a fresh process started with only HOME (and XDG_CONFIG_HOME when given).
std::string videos_folder_of(const std::vector<std::string>& env) {
    // env -i clears the inherited environment and sets only the given NAME=value pairs before
    // running the probe, so none of the test runner's own XDG settings reach it.
    std::vector<std::string> args = {"-i"};
    args.insert(args.end(), env.begin(), env.end());
    args.push_back(ZORVO_VIDEOS_FOLDER_PROBE);
    PosixProcessRunner runner;
    auto outcome = runner.run({"env", args});
    // A failed start or a nonzero exit yields a string that never matches an expected path, so the
    // check fails with a readable message.
    if (!outcome.ok() || !outcome->succeeded()) return "the probe failed";
    return outcome->out;
}

TEST(XdgFolders, VideosFromUserDirs) {
    struct Case {
        const char* user_dirs;  // nullptr: no user-dirs.dirs
        const char* expected;   // relative to the home folder unless absolute
    };
    const Case cases[] = {
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_VIDEOS_DIR=\"$HOME/My Films\"\n",
         "My Films"},
        {"XDG_VIDEOS_DIR=\"/srv/media\"\n", "/srv/media"},
        {"XDG_VIDEOS_DIR=\"$HOME/\"\n", "Videos"},  // switched off
        {"XDG_VIDEOS_DIR=\"$HOME\"\n", "Videos"},
        {"XDG_VIDEOS_DIR=\"relative\"\n", "Videos"},
        {"# XDG_VIDEOS_DIR=\"/x\"\n", "Videos"},
        {"XDG_VIDEOS_DIR=$HOME/unquoted\n", "Videos"},
        {"", "Videos"},
        {nullptr, "Videos"},
    };
    for (const Case& c : cases) {
        // Each case runs twice: once with the file under HOME/.config and no XDG_CONFIG_HOME, once
        // in a separate folder named by XDG_CONFIG_HOME.
        for (bool own_config_home : {false, true}) {
            testing::TempDir temp;
            const fs::path home = temp / "home";
            const fs::path config = own_config_home ? temp / "config" : home / ".config";
            fs::create_directories(home);
            fs::create_directories(config);
            if (c.user_dirs != nullptr) std::ofstream(config / "user-dirs.dirs") << c.user_dirs;
            std::vector<std::string> env = {"HOME=" + home.string()};
            if (own_config_home) env.push_back("XDG_CONFIG_HOME=" + config.string());
            // Worked example: for "$HOME/My Films" the probe must print <temp>/home/My Films.
            // Every rejected form falls back to <temp>/home/Videos. An absolute expected value
            // such as /srv/media replaces home entirely, because fs::path's operator/ drops the
            // left side. The trailing "\n" matches the probe's printf.
            EXPECT_EQ(videos_folder_of(env), (home / c.expected).string() + "\n")
                << (c.user_dirs ? c.user_dirs : "no user-dirs.dirs") << " in " << config;
        }
    }
    // Without a home folder there is no Videos folder either.
    EXPECT_EQ(videos_folder_of({}), "none\n");
}

}  // namespace
}  // namespace zorvo
