#include "app/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/settings_json.h"
#include "core/atomic_file.h"
#include "support/fake_app.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using testing::FakeApp;

fs::path settings_file(FakeApp& app) {
    return app.temp / "config/app.zorvo.capture/settings.json";
}

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(LoadSettings, NoFileGivesDefaultsAndCreatesOnlyTheFolder) {
    FakeApp app;
    EXPECT_EQ(load_settings(app.handle()), Settings{});
    EXPECT_TRUE(fs::is_directory(settings_file(app).parent_path()));
    EXPECT_FALSE(fs::exists(settings_file(app)));
}

TEST(LoadSettings, UnknownRoamingFolderGivesDefaults) {
    FakeApp app;
    app.folders.roaming_folder.reset();
    EXPECT_EQ(load_settings(app.handle()), Settings{});
    EXPECT_FALSE(settings_path(app.handle()).ok());
}

TEST(LoadSettings, BadFileGivesDefaultsAndStaysUntouched) {
    Settings changed;
    changed.fps = 30;
    const std::pair<const char*, std::string> cases[] = {
        {"wrong type", R"({"hotkeys":{"screenshot":"F1"},"fps":"60"})"},
        {"good record, then a NUL and junk",
         settings_to_pretty_text(changed) + std::string("\0\xFFjunk", 6)},
    };
    for (const auto& [name, bad] : cases) {
        FakeApp app;
        write(settings_file(app), bad);
        EXPECT_EQ(load_settings(app.handle()), Settings{}) << name;
        EXPECT_EQ(*read_file(settings_file(app)), bad) << name;
    }
}

TEST(SaveSettings, WritesThePrettyFormThatLoadReadsBack) {
    FakeApp app;
    Settings s;
    s.fps = 24;
    s.storage = "cloud";
    ASSERT_TRUE(save_settings(app.handle(), s).ok());
    EXPECT_EQ(*read_file(settings_file(app)), settings_to_pretty_text(s));
    EXPECT_EQ(load_settings(app.handle()), s);
    struct stat info {};
    ASSERT_EQ(::stat(settings_file(app).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(settings_file(app).parent_path()),
                            fs::directory_iterator()),
              1);
}

TEST(SaveSettings, KeepsARefusedFileAsBadBeforeReplacingIt) {
    FakeApp app;
    const std::string users_text =
        "{\"fps\": 60, \"hotkeys\": {\"screenshot\": \"F1\"}";  // truncated
    write(settings_file(app), users_text);
    ASSERT_TRUE(save_settings(app.handle(), Settings{}).ok());
    fs::path bad = settings_file(app);
    bad += ".bad";
    EXPECT_EQ(*read_file(bad), users_text);
    EXPECT_EQ(load_settings(app.handle()), Settings{});
}

TEST(SaveSettings, GoodOrEmptyFilesLeaveNoBadCopy) {
    for (const std::string& before :
         {std::string(""), std::string("  \n"), settings_to_pretty_text(Settings{})}) {
        FakeApp app;
        write(settings_file(app), before);
        ASSERT_TRUE(save_settings(app.handle(), Settings{}).ok());
        fs::path bad = settings_file(app);
        bad += ".bad";
        EXPECT_FALSE(fs::exists(bad)) << "before: " << before;
    }
}

TEST(SaveSettings, FailureIsReportedWithTheSystemTextAndLeavesNoTemporary) {
    FakeApp app;
    // A folder where the file should be: the final rename cannot replace it.
    fs::create_directories(settings_file(app) / "occupied");
    auto status = save_settings(app.handle(), Settings{});
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind(), AppError::Kind::Io);
    EXPECT_NE(status.error().text().find(" (os error "), std::string::npos)
        << status.error().text();
    EXPECT_EQ(std::distance(fs::directory_iterator(settings_file(app).parent_path()),
                            fs::directory_iterator()),
              1);
}

}  // namespace
}  // namespace zorvo
