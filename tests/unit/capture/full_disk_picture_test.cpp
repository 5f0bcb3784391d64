// Pictures taken while the disk is full: a small tmpfs, mounted in a user and mount namespace of
// a copy of this test, holds the videos and data folders and is filled before the picture is
// written.
#include <gtest/gtest.h>

#include <functional>

#include "app/app_folders.h"
#include "capture/region_selection.h"
#include "capture/screenshot.h"
#include "support/fake_app.h"
#include "support/folder_listing.h"
#include "support/small_file_system.h"
#include "unit/capture/make_region.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using testing::files_in;

struct PictureCase {
    const char* name;
    // Done while there is room: what comes before the picture.
    std::function<void(AppHandle&)> before;
    // Writes the picture on the full disk; its error.
    std::function<std::optional<AppError>(AppHandle&)> write;
    // The folder the picture goes to.
    std::function<Result<fs::path>(AppHandle&)> folder;
};

void PrintTo(const PictureCase& c, std::ostream* out) {
    *out << c.name;
}

std::optional<AppError> failure(const Status& status) {
    return status ? std::nullopt : std::optional<AppError>(status.error());
}

const PictureCase kPictures[] = {
    {"Screenshot", [](AppHandle&) {},
     [](AppHandle& app) {
         auto path = take_screenshot(app, "fullscreen", std::nullopt);
         return path ? std::nullopt : std::optional<AppError>(path.error());
     },
     videos_folder},
    {"RegionScreenshot",
     [](AppHandle& app) { ASSERT_TRUE(open_region_overlay(app, std::nullopt)); },
     [](AppHandle& app) { return failure(region_selected(app, make_region(4, 4, 20, 10))); },
     videos_folder},
    {"RegionSelectorsFrozenDesktop", [](AppHandle&) {},
     [](AppHandle& app) { return failure(open_region_overlay(app, std::nullopt)); }, captures_dir},
};

class PictureOnAFullDisk : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PictureOnAFullDisk, LeavesNoFileAndSaysTheDiskIsFullInWhichFolder) {
    auto small = testing::on_small_file_system("256k");
    if (!small) return;
    testing::FakeApp app;
    app.capture.hide_settle = std::chrono::milliseconds(0);
    app.screens.monitor_list = {{"one", 0, 0, 64, 48, true}};
    app.folders.videos_folder = *small / "Videos";
    app.folders.local_folder = *small / "data";
    auto folder = GetParam().folder(app.handle());
    ASSERT_TRUE(folder) << folder.error().text();
    GetParam().before(app.handle());
    const auto there_before = files_in(*folder);

    testing::fill_file_system(*small / "filler");
    auto error = GetParam().write(app.handle());
    ASSERT_TRUE(error.has_value());
    const std::string text = fmt_error(*error);
    EXPECT_NE(text.find("disk is full"), std::string::npos) << text;
    EXPECT_NE(text.find(folder->string()), std::string::npos) << text;
    // Neither an empty picture nor a part of one is left, under any name.
    EXPECT_EQ(files_in(*folder), there_before);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureOnAFullDisk, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorvo
