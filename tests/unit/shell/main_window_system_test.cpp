// The main window and the windows that stand in for it, on the real program under Xvfb: the
// region selector gives the main window back whichever way it closes, and the HUD takes the main
// window's place while the replay buffer runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "shell_system_fixture.h"

namespace zorvo {
namespace {

using testing::BridgeSystem;
using testing::DesktopSession;
using testing::kCloseRequestHelper;
using testing::kProgram;
using testing::main_window_visible;
using testing::ShellSystem;
using testing::visible_windows;

bool window_visible(DesktopSession& desktop, const std::string& title) {
    return !visible_windows(desktop, title).empty();
}

// The id of the window that has the keyboard focus, in decimal as xdotool search prints ids.
std::string focused_window(DesktopSession& desktop) {
    auto focus = desktop.run({"xdotool", "getwindowfocus"});
    std::string id = focus.output.substr(0, focus.output.find('\n'));
    return id.find_first_not_of("0123456789") == std::string::npos ? id : std::string();
}

// Escape goes to the window with the focus, so a test presses it once the selector has it.
bool selector_has_focus(DesktopSession& desktop) {
    auto overlay = visible_windows(desktop, "^Zorvo region$");
    return !overlay.empty() && focused_window(desktop) == overlay.front();
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The main page opens the selector as its F6 and F10 shortcuts do (they act only once signed in).
class SelectorSystem : public BridgeSystem {
  protected:
    void open_selector(const char* mode) {
        auto asked =
            driver->execute(std::string("window.__zorvoNative.invoke('open_region_overlay', "
                                        "{mode: '") +
                            mode + "'}); return true;");
        ASSERT_TRUE(asked && *asked == true);
    }
};

TEST_F(SelectorSystem, EveryEscapeFromTheRegionSelectorGivesTheMainWindowBack) {
    ASSERT_TRUE(DesktopSession::wait_for([&] { return main_window_visible(desktop); }));
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        open_selector("screenshot");
        ASSERT_TRUE(DesktopSession::wait_for([&] { return selector_has_focus(desktop); }))
            << "the selector never took the focus";
        // The user's Escape comes at any moment after the selector appears: sooner or later
        // than the page has answered, up to well past the native fallback's 600 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 149 % 900));
        ASSERT_EQ(desktop.run({"xdotool", "key", "Escape"}).exit_code, 0);
        ASSERT_TRUE(DesktopSession::wait_for([&] {
            return main_window_visible(desktop) && !window_visible(desktop, "^Zorvo region$");
        })) << "the main window stayed hidden\n"
            << read_text(desktop.folder() / "webdriver.log");
    }
}

// Xvfb runs no compositing manager: the area selector shows a frozen desktop there, as the
// screenshot selector does, instead of a see-through window that keeps stale drawings.
TEST_F(SelectorSystem, AreaSelectorWithoutACompositorShowsTheFrozenDesktop) {
    auto captures =
        desktop.folder() / "home" / ".local" / "share" / "app.zorvo.capture" / "captures";
    auto frozen_files = [&] {
        std::vector<std::filesystem::path> found;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(captures, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (it->path().filename().string().starts_with("region-freeze-")) {
                found.push_back(it->path());
            }
        }
        return found;
    };
    open_selector("record");
    ASSERT_TRUE(DesktopSession::wait_for([&] { return selector_has_focus(desktop); }))
        << "the area selector never showed";
    auto frozen = frozen_files();
    ASSERT_EQ(frozen.size(), 1u) << "no frozen desktop for the area selector";
    EXPECT_GT(std::filesystem::file_size(frozen.front()), 0u);

    ASSERT_EQ(desktop.run({"xdotool", "key", "Escape"}).exit_code, 0);
    EXPECT_TRUE(DesktopSession::wait_for([&] {
        return main_window_visible(desktop) && !window_visible(desktop, "^Zorvo region$");
    }));
}

// The replay buffer runs from the start (small and silent, so that a busy machine keeps up).
void write_buffer_settings(DesktopSession& desktop) {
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

bool hud_visible(DesktopSession& desktop) {
    return window_visible(desktop, "^Zorvo HUD$");
}

class BufferingShell : public ShellSystem {
  protected:
    void SetUp() override {
        ShellSystem::SetUp();
        write_buffer_settings(desktop);
    }
};

TEST_F(BufferingShell, ClosingTheMainWindowShowsTheHudAndShowingItAgainHidesIt) {
    start_program();
    auto log = [&] { return read_text(desktop.folder() / "zorvo.log"); };
    EXPECT_FALSE(hud_visible(desktop));
    auto main_ids = visible_windows(desktop, "^Zorvo$");
    ASSERT_FALSE(main_ids.empty());
    for (const std::string& id : main_ids) {
        ASSERT_EQ(desktop.run({kCloseRequestHelper, id}).exit_code, 0);
    }
    EXPECT_TRUE(DesktopSession::wait_for([&] { return hud_visible(desktop); }))
        << "no HUD after the main window was closed\n"
        << log();
    EXPECT_FALSE(main_window_visible(desktop));

    // A second launch shows the main window again, and the HUD goes.
    EXPECT_EQ(desktop.run({kProgram}).exit_code, 0);
    EXPECT_TRUE(DesktopSession::wait_for([&] {
        return main_window_visible(desktop) && !hud_visible(desktop);
    })) << log();
}

class BufferingBridge : public BridgeSystem {
  protected:
    void before_program() override { write_buffer_settings(desktop); }
};

TEST_F(BufferingBridge, TheTitleBarsCloseShowsTheHud) {
    ASSERT_TRUE(DesktopSession::wait_for([&] {
        auto clicked = driver->execute(
            "const close = document.querySelector('button[aria-label=\"Close\"]');"
            "if (close) close.click();"
            "return !!close;");
        return clicked && *clicked == true;
    })) << "no Close button in the title bar";
    EXPECT_TRUE(DesktopSession::wait_for([&] { return hud_visible(desktop); }))
        << "no HUD after the title bar's Close\n"
        << read_text(desktop.folder() / "webdriver.log");
    EXPECT_FALSE(main_window_visible(desktop));
}

}  // namespace
}  // namespace zorvo
