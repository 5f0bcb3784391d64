// The real program on a 1920 x 1080 screen scaled by two (GDK_SCALE=2, 960 x 540 logical
// pixels) with a 64-pixel panel at its top: the main window fits the work area, and the HUD, the
// capture toast and the region selector land where they belong in device pixels.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "shell_system_fixture.h"

namespace zorvo {
namespace {

using testing::BridgeSystem;
using testing::DesktopSession;
using testing::kProgram;
using testing::main_window_visible;
using testing::visible_windows;

const std::string kWorkAreaHelper = ZORVO_BINARY_DIR "/tests/unit/shell/zorvo_work_area_helper";

// The panel's work area in device pixels: everything below the top 64 rows.
constexpr int kPanel = 64;

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << b.width << "x" << b.height << "+" << b.x << "+" << b.y;
}

int field(const std::string& text, const std::string& label) {
    std::smatch found;
    if (!std::regex_search(text, found, std::regex(label + R"(:\s+(-?\d+))"))) return -1;
    return std::stoi(found[1]);
}

// Where a window is on the screen and how large, in device pixels.
std::optional<Box> box_of(DesktopSession& desktop, const std::string& id) {
    auto info = desktop.run({"xwininfo", "-id", id});
    if (info.exit_code != 0) return std::nullopt;
    return Box{field(info.output, "Absolute upper-left X"),
               field(info.output, "Absolute upper-left Y"), field(info.output, "Width"),
               field(info.output, "Height")};
}

// The smallest size the window asks the window manager for, in device pixels.
std::optional<std::pair<int, int>> minimum_size(DesktopSession& desktop, const std::string& id) {
    auto hints = desktop.run({"xprop", "-id", id, "WM_NORMAL_HINTS"});
    std::smatch found;
    if (!std::regex_search(hints.output, found, std::regex(R"(minimum size: (\d+) by (\d+))"))) {
        return std::nullopt;
    }
    return std::pair{std::stoi(found[1]), std::stoi(found[2])};
}

// The one visible window with this title, once it shows.
std::string shown_window(DesktopSession& desktop, const std::string& title) {
    std::string id;
    DesktopSession::wait_for(
        [&] {
            auto ids = visible_windows(desktop, title);
            if (ids.size() == 1) id = ids.front();
            return !id.empty();
        },
        std::chrono::seconds(60));
    return id;
}

// Publishes the panel's work area and scales the session's programs by `scale`.
void scale_desktop(DesktopSession& desktop, const std::string& scale) {
    desktop.env()["GDK_SCALE"] = scale;
    auto log = desktop.folder() / "work-area.log";
    desktop.start(
        {kWorkAreaHelper, "0", std::to_string(kPanel), "1920", std::to_string(1080 - kPanel)}, log);
    ASSERT_TRUE(DesktopSession::wait_for([&] {
        std::ifstream in(log);
        std::string line;
        return std::getline(in, line) && line == "ready";
    }));
}

// A scale of one keeps the configured 1100 x 720, centred in the work area, and 880 x 560 as its
// smallest size; at two neither fits, and both shrink to the work area.
TEST(ScaledScreen, TheMainWindowsFirstAndSmallestSizeFitTheWorkArea) {
    struct Case {
        std::string scale;
        Box first;
    };
    const Box work_area{0, kPanel, 1920, 1080 - kPanel};
    for (const Case& c : {Case{"1", {410, kPanel + 148, 1100, 720}}, Case{"2", work_area}}) {
        SCOPED_TRACE("GDK_SCALE=" + c.scale);
        DesktopSession desktop;
        ASSERT_TRUE(desktop.ready()) << "no Xvfb or D-Bus";
        scale_desktop(desktop, c.scale);
        desktop.start({kProgram}, desktop.folder() / "zorvo.log");
        std::string main = shown_window(desktop, "^Zorvo$");
        ASSERT_FALSE(main.empty()) << "the main window never showed";
        std::optional<Box> first;
        // The window is mapped first and sized by its first configure: wait for the size to come.
        DesktopSession::wait_for([&] { return (first = box_of(desktop, main)) == c.first; });
        EXPECT_EQ(first, c.first);
        auto smallest = minimum_size(desktop, main);
        ASSERT_TRUE(smallest);
        if (c.scale == "1") {
            EXPECT_EQ(*smallest, (std::pair{880, 560}));
        } else {
            EXPECT_LE(smallest->first, work_area.width);
            EXPECT_LE(smallest->second, work_area.height);
        }
    }
}

// The replay buffer runs (so the HUD shows once the main window hides), small and silent.
class ScaledBridge : public BridgeSystem {
  protected:
    void before_program() override {
        scale_desktop(desktop, "2");
        auto folder = desktop.folder() / "home" / ".config" / "app.zorvo.capture";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "settings.json") << R"({
  "hotkeys": {"screenshot": "F7", "saveClip": "F8", "record": "F9", "regionScreenshot": "F6",
              "recordArea": "F10"},
  "clipLengthSec": 10, "fps": 10, "resolution": "720p", "privacy": "unlisted",
  "autostart": false, "reviewBeforeUpload": false, "storage": "disk", "bufferEnabled": true,
  "discordRpcEnabled": false, "preferH264": true, "codec": "software",
  "recordSystemAudio": false, "recordMicrophone": false, "copyAfterCapture": false
})";
    }
    void invoke(const std::string& call) {
        auto asked = driver->execute("window.__zorvoNative." + call + "; return true;");
        ASSERT_TRUE(asked && *asked == true) << call;
    }
    // The window's box once it shows and has the size it is meant to have.
    std::optional<Box> placed(const std::string& title, const Box& expected) {
        std::string id = shown_window(desktop, title);
        if (id.empty()) return std::nullopt;
        std::optional<Box> box;
        DesktopSession::wait_for([&] { return (box = box_of(desktop, id)) == expected; });
        return box;
    }
};

// The pictures in the media folder, by name.
std::set<std::string> pictures_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().extension() == ".png") names.insert(it->path().filename().string());
    }
    return names;
}

// A PNG file's width and height, from its header.
std::pair<int, int> png_size(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    auto number = [&](int at) {
        return header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3];
    };
    return {number(16), number(20)};
}

// In device pixels: the toast 600 x 192, 40 from the right and bottom edges; the selector over
// the whole screen, where a drag gives a picture of exactly the pixels dragged over; the HUD
// 440 x 104, centred, 48 from the top.
TEST_F(ScaledBridge, HudToastAndRegionSelectorArePlacedOnTheScaledMonitor) {
    auto media = desktop.folder() / "home" / "Videos" / "Zorvo";
    invoke("invoke('take_screenshot', {mode: 'fullscreen'})");
    const Box toast{1920 - 600 - 40, 1080 - 192 - 40, 600, 192};
    EXPECT_EQ(placed("^Zorvo capture$", toast), toast);

    ASSERT_TRUE(DesktopSession::wait_for([&] { return pictures_in(media).size() == 1; }));
    auto before = pictures_in(media);
    invoke("invoke('open_region_overlay', {mode: 'screenshot'})");
    const Box selector{0, 0, 1920, 1080};
    EXPECT_EQ(placed("^Zorvo region$", selector), selector);
    auto dragged =
        desktop.run({"xdotool", "mousemove", "200",   "100", "mousedown", "1",   "sleep",
                     "0.1",     "mousemove", "400",   "250", "sleep",     "0.1", "mousemove",
                     "600",     "400",       "sleep", "0.1", "mouseup",   "1"});
    ASSERT_EQ(dragged.exit_code, 0) << dragged.output;
    // The picture is written under its name: its header may come a moment after the name.
    std::string region;
    std::pair<int, int> size;
    ASSERT_TRUE(DesktopSession::wait_for([&] {
        for (const auto& name : pictures_in(media)) {
            if (!before.contains(name)) region = name;
        }
        if (!region.empty()) size = png_size(media / region);
        return size != std::pair{0, 0};
    })) << "no picture of the dragged region";
    EXPECT_EQ(size, (std::pair{400, 300})) << region;
    ASSERT_TRUE(DesktopSession::wait_for([&] { return main_window_visible(desktop); }));

    invoke("window.hide()");
    const Box hud{(1920 - 440) / 2, 48, 440, 104};
    EXPECT_EQ(placed("^Zorvo HUD$", hud), hud);
}

}  // namespace
}  // namespace zorvo
