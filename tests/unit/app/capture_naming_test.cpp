/*
 * Tests of new_capture_path. Each name is zorvo- plus Unix nanoseconds taken from FakeApp's clock,
 * which counts 100 ns units. Names stay strictly increasing even when the clock stalls or goes
 * back, and they skip any name a file already has. The flag picks the media folder or the private
 * captures folder, with a profile fallback when there is no videos folder and an Io error when no
 * folder can be resolved.
 */
#include "app/capture_naming.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "support/fake_app.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using testing::FakeApp;

TEST(NewCapturePath, NameIsUnixNanosecondsOfTheClock) {
    FakeApp app;
    // 17,654,321,234,567,891 units of 100 ns past the epoch give 1,765,432,123,456,789,100 ns, the
    // name's number.
    app.clock.filetime = kFiletimeUnixEpoch + 17'654'321'234'567'891;
    auto path = new_capture_path(app.handle(), "png", true);
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(*path, app.temp / "Videos/Zorvo/zorvo-1765432123456789100.png");
}

TEST(NewCapturePath, FolderFollowsTheFlagAndExtensionIsKept) {
    FakeApp app;
    auto media = new_capture_path(app.handle(), "MP4", true);
    auto cloud = new_capture_path(app.handle(), "mp4", false);
    ASSERT_TRUE(media.ok() && cloud.ok());
    EXPECT_EQ(media->parent_path(), app.temp / "Videos/Zorvo");
    EXPECT_EQ(media->extension(), ".MP4");
    // With the flag false, the capture goes to the data folder's captures folder, which is
    // created; the file itself is not.
    EXPECT_EQ(cloud->parent_path(), app.temp / "data/app.zorvo.capture/captures");
    EXPECT_TRUE(fs::is_directory(cloud->parent_path()));
    EXPECT_FALSE(fs::exists(*cloud));
}

TEST(NewCapturePath, NamesNeverRepeatWhenTheClockStandsStillOrGoesBack) {
    FakeApp app;
    std::set<std::string> names;
    std::string previous;
    for (int i = 0; i < 50; ++i) {
        // Going back 1,000,000 units (0.1 s) must still yield later names.
        if (i == 25) app.clock.filetime = app.clock.filetime - 1'000'000;  // clock set back
        auto path = new_capture_path(app.handle(), "png", true);
        ASSERT_TRUE(path.ok());
        // substr(6) drops the "zorvo-" prefix.
        std::string stem = path->stem().string().substr(6);
        EXPECT_TRUE(names.insert(stem).second) << stem;
        // Every number is a whole count of 100 ns units times 100, so it ends in 00.
        EXPECT_EQ(stem.substr(stem.size() - 2), "00");
        if (!previous.empty()) {
            // Comparing length first and then text orders decimal numbers correctly.
            EXPECT_TRUE(stem.size() > previous.size() ||
                        (stem.size() == previous.size() && stem > previous));
        }
        previous = stem;
    }
}

TEST(NewCapturePath, ClockBefore1970StartsAtZeroAndStillNeverRepeats) {
    FakeApp app;
    // 5 units lies before the Unix epoch, so the number is clamped to 0. The second call, on the
    // same clock, steps on by 10,000 ns.
    app.clock.filetime = 5;
    auto first = new_capture_path(app.handle(), "png", true);
    auto second = new_capture_path(app.handle(), "png", true);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first->filename(), "zorvo-0.png");
    EXPECT_EQ(second->filename(), "zorvo-10000.png");
}

TEST(NewCapturePath, SkipsANameAFileAlreadyHas) {
    FakeApp app;
    // 100 units is 10,000 ns, a name that is already taken, so the next step, 20,000, is used.
    app.clock.filetime = kFiletimeUnixEpoch + 100;
    fs::create_directories(app.temp / "Videos/Zorvo");
    std::ofstream(app.temp / "Videos/Zorvo/zorvo-10000.png") << "earlier capture";
    auto path = new_capture_path(app.handle(), "png", true);
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(path->filename(), "zorvo-20000.png");
}

TEST(NewCapturePath, FolderFallbacksAndErrors) {
    {
        FakeApp app;
        app.folders.videos_folder.reset();
        auto path = new_capture_path(app.handle(), "png", true);
        ASSERT_TRUE(path.ok());
        // With no videos folder, the profile folder's Videos/Zorvo is used.
        EXPECT_EQ(path->parent_path(), app.temp / "home/Videos/Zorvo");
    }
    {
        FakeApp app;
        app.folders.videos_folder.reset();
        app.folders.profile_folder.reset();
        auto path = new_capture_path(app.handle(), "png", true);
        ASSERT_FALSE(path.ok());
        EXPECT_EQ(path.error(), AppError::io("unknown path"));
    }
    {
        FakeApp app;
        app.folders.local_folder.reset();
        auto path = new_capture_path(app.handle(), "png", false);
        ASSERT_FALSE(path.ok());
        EXPECT_EQ(path.error(), AppError::io("unknown path"));
    }
    {
        FakeApp app;
        // A plain file named Videos blocks folder creation. The error is Io and includes the OS
        // error text.
        std::ofstream(app.temp / "Videos") << "a file in the way";
        auto path = new_capture_path(app.handle(), "png", true);
        ASSERT_FALSE(path.ok());
        EXPECT_EQ(path.error().kind(), AppError::Kind::Io);
        EXPECT_NE(path.error().text().find(" (os error "), std::string::npos)
            << path.error().text();
    }
}

}  // namespace
}  // namespace zorvo
