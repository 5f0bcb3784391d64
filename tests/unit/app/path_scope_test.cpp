#include "app/path_scope.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/fake_app.h"
#include "support/temp_dir.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using testing::FakeApp;

TEST(FileScope, AdmitsOurFoldersAndRefusesTheRest) {
    FakeApp app;
    const fs::path t = app.temp.path();
    fs::create_directories(t / "Videos/Zorvo/sub");
    fs::create_directories(t / "data/app.zorvo.capture/thumbs");
    fs::create_directories(t / "config/app.zorvo.capture");
    fs::create_directories(t / "home/Pictures");
    fs::create_directories(t / "Videos/ZorvoOther");
    std::ofstream(t / "Videos/Zorvo/a.mp4") << "x";
    std::ofstream(t / "home/Pictures/p.png") << "x";
    std::ofstream(t / "config/app.zorvo.capture/tavix-key") << "secret";
    // The local data folder also holds secrets and the web view's storage, never the pages'.
    fs::create_directories(t / "data/app.zorvo.capture/webview/localstorage");
    fs::create_directories(t / "data/app.zorvo.capture/buffer");
    std::ofstream(t / "data/app.zorvo.capture/wrap-key") << "secret";
    std::ofstream(t / "data/app.zorvo.capture/webview/localstorage/zorvo.sqlite3") << "db";
    // A link inside the media folder that points at the key file.
    fs::create_symlink(t / "config/app.zorvo.capture/tavix-key", t / "Videos/Zorvo/link.mp4");
    fs::create_symlink(t / "data/app.zorvo.capture/thumbs", t / "home/Pictures/thumbs-link");

    struct Case {
        std::string path;
        std::optional<fs::path> resolved;  // none: refused
    };
    const std::vector<Case> cases = {
        {(t / "Videos/Zorvo/a.mp4").string(), t / "Videos/Zorvo/a.mp4"},
        {(t / "Videos/Zorvo/sub/../a.mp4").string(), t / "Videos/Zorvo/a.mp4"},
        {(t / "Videos/Zorvo/not-yet.mp4").string(), t / "Videos/Zorvo/not-yet.mp4"},
        {(t / "data/app.zorvo.capture/thumbs/x.jpg").string(),
         t / "data/app.zorvo.capture/thumbs/x.jpg"},
        {(t / "home/Movies/Zorvo/m.mov").string(), t / "home/Movies/Zorvo/m.mov"},
        {(t / "home/Pictures/thumbs-link/x.jpg").string(),
         t / "data/app.zorvo.capture/thumbs/x.jpg"},
        {(t / "Videos/Zorvo").string(), t / "Videos/Zorvo"},
        {(t / "home/Pictures/p.png").string(), std::nullopt},
        {(t / "config/app.zorvo.capture/tavix-key").string(), std::nullopt},
        {(t / "Videos/Zorvo/../../config/app.zorvo.capture/tavix-key").string(), std::nullopt},
        {(t / "Videos/Zorvo/link.mp4").string(), std::nullopt},
        {(t / "Videos/ZorvoOther/a.mp4").string(), std::nullopt},
        {(t / "data/app.zorvo.capture/captures/freeze.png").string(),
         t / "data/app.zorvo.capture/captures/freeze.png"},
        {(t / "data/app.zorvo.capture/preview/p.mp4").string(),
         t / "data/app.zorvo.capture/preview/p.mp4"},
        {(t / "data/app.zorvo.capture/recordings/r/audio-mic.wav").string(),
         t / "data/app.zorvo.capture/recordings/r/audio-mic.wav"},
        {(t / "data/app.zorvo.capture/wrap-key").string(), std::nullopt},
        {(t / "data/app.zorvo.capture/thumbs/../wrap-key").string(), std::nullopt},
        {(t / "data/app.zorvo.capture/webview/localstorage/zorvo.sqlite3").string(), std::nullopt},
        {(t / "data/app.zorvo.capture/webview-cache/x").string(), std::nullopt},
        {(t / "data/app.zorvo.capture/buffer/seg-1.mp4").string(), std::nullopt},
        {(t / "data/app.zorvo.capture").string(), std::nullopt},
        {(t / "data/app.zorvo.capture/thumbsX/x.jpg").string(), std::nullopt},
        {"Videos/Zorvo/a.mp4", std::nullopt},
        {"", std::nullopt},
        {"/etc/passwd", std::nullopt},
    };
    for (const Case& c : cases) {
        auto result = confine_to_file_scope(app.handle(), c.path);
        if (c.resolved) {
            ASSERT_TRUE(result.ok()) << c.path << ": " << result.error().text();
            EXPECT_EQ(*result, *c.resolved) << c.path;
        } else {
            EXPECT_FALSE(result.ok()) << c.path;
        }
    }
}

// Folders written with a trailing separator (one not made yet keeps it through canonicalising)
// hold the same paths as without it.
TEST(FileScope, ARootWithATrailingSeparatorHoldsItselfAndWhatIsBeneath) {
    testing::TempDir temp;
    const fs::path root = temp.path() / "not-made-yet" / "";
    for (const auto& [path, inside] : std::vector<std::pair<fs::path, bool>>{
             {temp.path() / "not-made-yet", true},
             {temp.path() / "not-made-yet" / "a.mp4", true},
             {temp.path(), false},
             {temp.path() / "not-made-yet-2", false},
         }) {
        EXPECT_EQ(confine_to_roots({root}, path.string()).ok(), inside) << path;
    }
}

}  // namespace
}  // namespace zorvo
