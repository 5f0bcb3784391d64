#include "app/path_scope.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/fake_app.h"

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

}  // namespace
}  // namespace zorvo
