/*
 * Checks that remove_checked_file deletes only the file that open_file_in judged from a name, even
 * when that name is changed in between. Each case rebuilds the same small tree in the captures
 * folder, opens the named file, runs its change, then removes. A case with no kept paths expects
 * success and the name gone. Any other case expects the "changed while it was read" refusal, with
 * every listed path still present.
 */
#include "app/checked_removal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/fake_app.h"
#include "support/private_files.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using testing::FakeApp;
using testing::PrivateFiles;

// What lies under the checked name by the time of the removal is another file: nothing is
// removed, and the refusal says the file changed.
TEST(CheckedRemoval, RemovesTheFileItJudgedAndNothingPutInItsPlace) {
    FakeApp app;
    PrivateFiles own(app.temp.path());
    const FilePlaces places = page_file_places(app.handle());
    const fs::path sub = own.captures() / "sub";
    // The capture is named like the wrapping key. Once sub is replaced by a link to the data
    // folder, this same path leads to the real wrap-key.
    const fs::path named = sub / "wrap-key";
    struct Case {
        std::string what;
        std::function<void()> change;  // done between the check and the removal
        // Paths that a refused removal must leave in place. An empty list marks the one case where
        // the removal has to succeed.
        std::vector<fs::path> kept;
    };
    const fs::path other = own.captures() / "other.png";
    const fs::path link = own.captures() / ".sub-link";
    const std::vector<Case> cases = {
        {"nothing", [] {}, {}},
        {"another file renamed over the name", [&] { fs::rename(other, named); }, {named}},
        {"the folder exchanged with a link to the data folder",
         [&] {
             // RENAME_EXCHANGE swaps the two names in one step. sub becomes the link to the data
             // folder and the old folder moves to .sub-link, so named now resolves to the data
             // folder's wrap-key.
             ASSERT_EQ(::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE),
                       0);
         },
         {own.wrap_key()}},
        {"the folder moved into the data folder",
         [&] { fs::rename(sub, own.data / "sub"); },
         {own.wrap_key(), own.data / "sub" / "wrap-key"}},
    };
    for (const Case& c : cases) {
        // Links are removed, not followed.
        fs::remove_all(link);
        // Every case starts from the same tree, because earlier cases move, rename or swap these
        // entries.
        fs::remove_all(sub);
        fs::remove_all(own.data / "sub");
        fs::create_directories(sub);
        std::ofstream(named) << "the capture";
        std::ofstream(other) << "another capture";
        // Made anew each time, since the exchange case leaves the link under the name sub.
        fs::create_directory_symlink(own.data, link);
        auto file = open_file_in(places, named.string());
        ASSERT_TRUE(file.ok()) << c.what << ": " << file.error().text();
        c.change();
        // The removal gets both the opened file and the name it came from. The cases expect it to
        // go ahead only while the name still leads to that file.
        Status removed = remove_checked_file(places, *file, named.string());
        if (c.kept.empty()) {
            EXPECT_TRUE(removed.ok()) << c.what << ": " << removed.error().text();
            EXPECT_FALSE(fs::exists(named)) << c.what;
            continue;
        }
        ASSERT_FALSE(removed.ok()) << c.what;
        EXPECT_EQ(removed.error().text(), "the file changed while it was read: " + named.string())
            << c.what;
        for (const fs::path& kept : c.kept) EXPECT_TRUE(fs::exists(kept)) << c.what << ": " << kept;
    }
}

}  // namespace
}  // namespace zorvo
