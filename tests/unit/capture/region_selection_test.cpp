/*
 * Drives the region selector through a FakeApp (opening the overlay, freezing the desktop to a
 * PNG, selecting a region and closing it) and checks the window calls, screen grabs, events and
 * files each step leaves. The fixture sets hide_settle to zero so hiding windows adds no wait, and
 * gives one 64x48 monitor, which is why a frozen image decodes 64 pixels wide. freeze_files counts
 * the freeze PNGs a test has left. Tests about the main window pump the fake main thread, since
 * its show and hide take effect there.
 */
#include "capture/region_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "app/app_folders.h"
#include "commands/all_commands.h"
#include "core/page_path.h"
#include "support/fake_app.h"
#include "unit/capture/make_region.h"
#include "unit/capture/png_reader.h"

namespace zorvo {
namespace {

using testing::FakeApp;
using testing::read_png;

class RegionSelection : public ::testing::Test {
  protected:
    RegionSelection() {
        app.capture.hide_settle = std::chrono::milliseconds(0);
        app.screens.monitor_list = {{"one", 0, 0, 64, 48, true}};
    }
    // Collects files whose names start with region-freeze in the captures folder; it dereferences
    // captures_dir's result, so the folder must be available.
    std::vector<std::filesystem::path> freeze_files() {
        std::vector<std::filesystem::path> out;
        auto folder = captures_dir(app.handle());
        for (const auto& entry : std::filesystem::directory_iterator(*folder)) {
            if (entry.path().filename().string().starts_with("region-freeze")) {
                out.push_back(entry.path());
            }
        }
        return out;
    }
    FakeApp app;
};

TEST_F(RegionSelection, TwoMonitorsPlaceTheOverlayAndScaleTheList) {
    app.screens.monitor_list = {{"big", 0, 0, 2560, 1440, true},
                                {"left", -1920, 200, 1920, 1080, false}};
    app.window(kRegionOverlayWindow).monitor = MonitorRect{0, 0, 2560, 1440, 2.0};
    ASSERT_TRUE(open_region_overlay(app.handle(), "record").ok());
    // The overlay covers the union of both monitors: x runs from -1920 to 2560, so 4480 wide, and
    // y from 0 to 1440, since the left monitor ends at 200 + 1080 = 1280.
    EXPECT_EQ(app.window(kRegionOverlayWindow).calls,
              (std::vector<std::string>{"move -1920,0", "size 4480x1440", "show", "focus"}));
    auto monitors = region_monitors(app.handle());
    ASSERT_TRUE(monitors.ok());
    // Rects are relative to the union's origin and divided by the overlay's scale 2.0: big sits at
    // (0 + 1920) / 2 = 960 with 1280x720, left at 0 and 200 / 2 = 100 with 960x540.
    EXPECT_EQ(*monitors, Json::parse(R"([{"x": 960.0, "y": 0.0, "width": 1280.0, "height": 720.0},
                                          {"x": 0.0, "y": 100.0, "width": 960.0, "height": 540.0}])"));
    app.screens.monitor_list.clear();
    // With no monitors the list is an empty array rather than an error.
    EXPECT_EQ(*region_monitors(app.handle()), Json::array());
}

TEST_F(RegionSelection, ScreenshotModeFreezesOnceAndSecondSelectionCapturesAgain) {
    ASSERT_TRUE(open_region_overlay(app.handle(), "record").ok());
    // Record mode here freezes nothing: region_freeze answers null and no file is written.
    EXPECT_TRUE(region_freeze(app.handle()).is_null());
    EXPECT_TRUE(freeze_files().empty());

    // Opening without a mode freezes the desktop as screenshot mode does.
    ASSERT_TRUE(open_region_overlay(app.handle(), std::nullopt).ok());
    auto frozen_path = region_freeze(app.handle());
    ASSERT_TRUE(frozen_path.is_string());
    EXPECT_EQ(read_png(frozen_path.get<std::string>()).width, 64u);
    // Grab count noted after the freeze, so the first selection can be shown to grab nothing.
    int grabs_after_freeze = app.screens.grabs.load();

    ASSERT_TRUE(region_selected(app.handle(), make_region(4, 4, 10, 6)).ok());
    EXPECT_EQ(app.screens.grabs.load(), grabs_after_freeze);  // the frozen image was used
    ASSERT_TRUE(region_selected(app.handle(), make_region(4, 4, 10, 6)).ok());
    EXPECT_GT(app.screens.grabs.load(), grabs_after_freeze);  // captured anew
    auto names = app.events.names();
    // Each of the two selections saved a screenshot, one local-saved event apiece.
    EXPECT_EQ(std::count(names.begin(), names.end(), "local-saved"), 2);

    // A new opening removes every older freeze file.
    std::ofstream(captures_dir(app.handle()).value() / "region-freeze-1.png") << "old";
    ASSERT_TRUE(open_region_overlay(app.handle(), "screenshot").ok());
    // The planted old file is removed and one new freeze is written, leaving exactly one.
    EXPECT_EQ(freeze_files().size(), 1u);
}

TEST_F(RegionSelection, TheFrozenImageInAFolderNamedInLatin1IsNamedByItsPageForm) {
    // The folder name ends in a Latin-1 byte that is not valid UTF-8, so the returned path must be
    // in the bytes: page form, which path_from_page turns back into the exact native path.
    app.folders.local_folder = app.temp / "dat\xE9";
    ASSERT_TRUE(open_region_overlay(app.handle(), std::nullopt).ok());
    auto frozen_path = region_freeze(app.handle());
    ASSERT_TRUE(frozen_path.is_string());
    const std::string form = frozen_path.get<std::string>();
    EXPECT_TRUE(form.starts_with("bytes:")) << form;
    ASSERT_EQ(freeze_files().size(), 1u);
    EXPECT_EQ(path_from_page(form).value(), freeze_files()[0].native());
}

TEST_F(RegionSelection, OwnWindowsAreHiddenBeforeFreezingAndMainComesBack) {
    app.window(kMainWindow).visible = true;
    ASSERT_TRUE(open_region_overlay(app.handle(), "screenshot").ok());
    // The preview window is hidden before anything else it receives.
    EXPECT_EQ(app.window(kCapturePreviewWindow).calls.front(), "hide");
    EXPECT_EQ(app.window(kMainWindow).calls, (std::vector<std::string>{"hide"}));
    ASSERT_TRUE(close_region_overlay(app.handle()).ok());
    // Closing shows the main window again because it was visible when the overlay opened.
    EXPECT_EQ(app.window(kMainWindow).calls, (std::vector<std::string>{"hide", "show"}));
    EXPECT_EQ(app.window(kRegionOverlayWindow).calls.back(), "hide");
}

// Every way the selector ends gives the main window back once, and only when it was visible
// before the selector opened; the main window's show and hide take effect on the main thread.
TEST_F(RegionSelection, EveryWayOutRestoresTheMainWindowAsItWas) {
    // One way the selector can end: its name, the mode the overlay opens in, and the action that
    // ends it.
    struct Road {
        const char* name;
        const char* mode;
        std::function<void(FakeApp&)> end;
    };
    // Makes an ending that selects a region at 1,1 of the given width; width 0 gives the empty
    // crop, whose error is ignored.
    auto select = [](double width) {
        return [width](FakeApp& app) {
            (void)region_selected(app.handle(), make_region(1, 1, width, 5));
        };
    };
    // Replaces the recorder with one that refuses, so the record-mode selection fails.
    auto failing_start = [](FakeApp& app) {
        app.capture.begin_recording = [](AppHandle&, const Region&) -> Status {
            return AppError::message("already recording");
        };
    };
    const std::vector<Road> roads = {
        {"escape", "screenshot", [](FakeApp& app) { (void)close_region_overlay(app.handle()); }},
        {"escape in record mode", "record",
         [](FakeApp& app) { (void)close_region_overlay(app.handle()); }},
        {"screenshot taken", "screenshot", select(10)},
        {"screenshot of an empty crop", "screenshot", select(0)},
        {"area recording started", "record", select(10)},
        {"area recording failed to start", "record",
         [&](FakeApp& app) {
             failing_start(app);
             (void)region_selected(app.handle(), make_region(1, 1, 10, 5));
         }},
        {"failed start, then escape", "record",
         [&](FakeApp& app) {
             failing_start(app);
             (void)region_selected(app.handle(), make_region(1, 1, 10, 5));
             (void)close_region_overlay(app.handle());
         }},
    };
    // Each ending runs with the main window visible and hidden, fourteen runs in all, each on a
    // fresh FakeApp so no window calls carry over from the last run.
    for (const Road& road : roads) {
        for (bool main_was_visible : {true, false}) {
            SCOPED_TRACE(std::string(road.name) +
                         (main_was_visible ? ", main visible" : ", main hidden"));
            FakeApp fresh;
            fresh.capture.hide_settle = std::chrono::milliseconds(0);
            fresh.window(kMainWindow).visible = main_was_visible;
            // A recorder that succeeds, since the default one answers that recording is not
            // available.
            fresh.capture.begin_recording = [](AppHandle&, const Region&) -> Status { return {}; };
            ASSERT_TRUE(open_region_overlay(fresh.handle(), road.mode).ok());
            // Pumping lets the hide queued for the main thread take effect before visibility is
            // checked.
            fresh.main_thread.pump();
            EXPECT_EQ(fresh.window(kMainWindow).visible.value(), false);
            road.end(fresh);
            fresh.main_thread.pump();
            EXPECT_EQ(fresh.window(kMainWindow).visible.value(), main_was_visible);
            auto calls = fresh.window(kMainWindow).calls;
            // Exactly one show when it was visible, none when hidden, whichever way the selector
            // ended.
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "show"), main_was_visible ? 1 : 0);
        }
    }
}

TEST_F(RegionSelection, AFailedFreezeGivesTheMainWindowBack) {
    app.window(kMainWindow).visible = true;
    app.screens.failing = {"one"};
    // A failed freeze makes opening fail, yet the main window is still given back after the pump.
    ASSERT_FALSE(open_region_overlay(app.handle(), "screenshot").ok());
    app.main_thread.pump();
    EXPECT_EQ(app.window(kMainWindow).visible.value(), true);
}

TEST_F(RegionSelection, EmptyCropFailsAfterHidingAndFailedFreezeIsReported) {
    ASSERT_TRUE(open_region_overlay(app.handle(), "screenshot").ok());
    // At 100,100 the region lies wholly off the 64x48 image, so the crop fails with invalid
    // region, after the overlay has already been hidden.
    auto status = region_selected(app.handle(), make_region(100, 100, 5, 5));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text(), "invalid region");
    EXPECT_EQ(app.window(kRegionOverlayWindow).calls.back(), "hide");

    app.screens.failing = {"one"};
    auto failed = open_region_overlay(app.handle(), "screenshot");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text(), "failed to capture screen");
}

TEST_F(RegionSelection, RecordModeHidesTheOverlayFirstAndReportsAFailedStart) {
    std::vector<std::string> overlay_calls_at_start;
    app.capture.begin_recording = [&](AppHandle&, const Region& region) -> Status {
        // Snapshot of the overlay's calls taken while the recorder runs, proving the hide came
        // before the start.
        overlay_calls_at_start = app.window(kRegionOverlayWindow).calls;
        EXPECT_EQ(region.width, 10);
        return AppError::message("already recording");
    };
    ASSERT_TRUE(open_region_overlay(app.handle(), "record").ok());
    auto status = region_selected(app.handle(), make_region(1, 2, 10, 20));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text(), "already recording");
    EXPECT_EQ(overlay_calls_at_start.back(), "hide");
    // After the failed start the overlay is shown again and focused, so the user can select anew.
    EXPECT_EQ(app.window(kRegionOverlayWindow).calls.back(), "focus");  // shown again
    auto events = app.events.events();
    // The failure is reported once, as a capture-error event carrying the recorder's message.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "capture-error");
    EXPECT_NE(events[0].payload.find("\"message\":\"already recording\""), std::string::npos);
}

// Without a compositor a see-through selector keeps whatever was drawn on it while dragging, so
// it shows the frozen desktop as the screenshot mode does; the selection still records live.
TEST_F(RegionSelection, RecordModeWithoutACompositorShowsTheFrozenDesktop) {
    app.screens.compositing = false;
    std::optional<Region> recorded;
    app.capture.begin_recording = [&](AppHandle&, const Region& region) -> Status {
        recorded = region;
        return {};
    };
    ASSERT_TRUE(open_region_overlay(app.handle(), "record").ok());
    // Without compositing a freeze is taken even in record mode.
    auto frozen_path = region_freeze(app.handle());
    ASSERT_TRUE(frozen_path.is_string());
    EXPECT_EQ(read_png(frozen_path.get<std::string>()).width, 64u);

    ASSERT_TRUE(region_selected(app.handle(), make_region(1, 2, 10, 20)).ok());
    ASSERT_TRUE(recorded.has_value());
    // The live recording still gets the selected region, not a screenshot of the frozen picture.
    EXPECT_EQ(recorded->height, 20);
    EXPECT_TRUE(app.events.names().empty());  // no screenshot was made of the frozen image
}

TEST_F(RegionSelection, DefaultRecorderAnswersWithAClearError) {
    ASSERT_TRUE(open_region_overlay(app.handle(), "record").ok());
    auto status = region_selected(app.handle(), make_region(1, 2, 10, 20));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text(), "screen recording is not available in this build");
}

TEST_F(RegionSelection, CommandsRefuseAMissingOrNullRegion) {
    CommandTable table = build_command_table();
    const auto* selected = table.find("region_selected");
    ASSERT_NE(selected, nullptr);
    // Three refused shapes: no region key, a null region, and a region lacking width and height.
    for (const char* args : {"{}", R"({"region": null})", R"({"region": {"x": 1, "y": 2}})"}) {
        EXPECT_FALSE(
            (*selected)(app.handle(), CommandArgs("region_selected", Json::parse(args))).ok())
            << args;
    }
    // The other four region commands accept an empty argument object.
    for (const char* name :
         {"open_region_overlay", "region_freeze", "region_monitors", "close_region_overlay"}) {
        auto answer = (*table.find(name))(app.handle(), CommandArgs(name, Json::object()));
        EXPECT_TRUE(answer.ok()) << name;
    }
}

}  // namespace
}  // namespace zorvo
