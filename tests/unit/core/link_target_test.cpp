/*
 * follow_links follows symbolic links on a path's last component only, chains included, and leaves
 * linked folders earlier in the path as written. A relative target is joined to the link's folder
 * without normalizing, so "../" stays in the result. A dangling link gives its target, a missing
 * path comes back unchanged, and a loop is the OS error ELOOP.
 */
#include "core/link_target.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;

TEST(FollowLinks, EndsAtTheFirstPathThatIsNoLink) {
    testing::TempDir dir;
    const fs::path t = dir.path();
    fs::create_directories(t / "dotfiles/zorvo");
    fs::create_directories(t / "config");
    std::ofstream(t / "dotfiles/zorvo/settings.json") << "{}";
    fs::create_symlink(t / "dotfiles/zorvo/settings.json", t / "config/absolute");
    fs::create_symlink("../dotfiles/zorvo/settings.json", t / "config/relative");
    fs::create_symlink("relative", t / "config/chain");
    fs::create_symlink(t / "dotfiles/zorvo/not-yet.json", t / "config/dangling");
    // A linked folder on the way is left as written: only the last component is followed.
    fs::create_directory_symlink(t / "dotfiles", t / "linked-folder");

    const std::pair<fs::path, fs::path> cases[] = {
        {t / "dotfiles/zorvo/settings.json", t / "dotfiles/zorvo/settings.json"},
        {t / "config/absolute", t / "dotfiles/zorvo/settings.json"},
        {t / "config/relative", t / "config/../dotfiles/zorvo/settings.json"},
        {t / "config/chain", t / "config/../dotfiles/zorvo/settings.json"},
        {t / "config/dangling", t / "dotfiles/zorvo/not-yet.json"},
        {t / "config/missing", t / "config/missing"},
        {t / "linked-folder/zorvo/settings.json", t / "linked-folder/zorvo/settings.json"},
    };
    for (const auto& [given, followed] : cases) {
        // For "chain", "relative" is joined to config/, then its own target is joined again,
        // ending at config/../dotfiles/zorvo/settings.json.
        auto result = follow_links(given);
        ASSERT_TRUE(result.ok()) << given << ": " << result.error().text();
        EXPECT_EQ(*result, followed) << given;
    }
}

TEST(FollowLinks, ALoopIsAnError) {
    testing::TempDir dir;
    fs::create_symlink(dir / "b", dir / "a");
    fs::create_symlink(dir / "a", dir / "b");
    auto result = follow_links(dir / "a");
    ASSERT_FALSE(result.ok());
    // Two links pointing at each other surface as ELOOP in the "(os error N)" form.
    EXPECT_EQ(result.error().text(), "Too many levels of symbolic links (os error 40)");
}

}  // namespace
}  // namespace zorvo
