#pragma once

// The real program under a private Xvfb and D-Bus session, for the shell's system tests: where
// its binaries are, which of its windows show, and the fixtures that start it plain or driven
// through WebKitWebDriver.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_session.h"
#include "webdriver_client.h"

namespace zorvo::testing {

inline const std::string kProgram = ZORVO_BINARY_DIR "/src/zorvo";
inline const std::string kAutomationProgram = ZORVO_BINARY_DIR "/tests/unit/shell/zorvo_automation";
inline const std::string kGrabKeyHelper =
    ZORVO_BINARY_DIR "/tests/unit/shell/zorvo_grab_key_helper";
inline const std::string kCloseRequestHelper =
    ZORVO_BINARY_DIR "/tests/unit/shell/zorvo_close_request_helper";

// The ids of the visible windows whose title matches. A window that goes away while xdotool
// walks the tree ends its search with an X error, so such a search is made again; the ids are
// the lines that are numbers, never the error's text.
inline std::vector<std::string> visible_windows(DesktopSession& desktop, const std::string& title) {
    for (int attempt = 0;; ++attempt) {
        auto found = desktop.run({"xdotool", "search", "--onlyvisible", "--name", title});
        if (found.output.find("X Error") != std::string::npos && attempt < 20) continue;
        std::vector<std::string> ids;
        std::istringstream lines(found.output);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
                ids.push_back(line);
            }
        }
        return ids;
    }
}

inline bool main_window_visible(DesktopSession& desktop) {
    return !visible_windows(desktop, "^Zorvo$").empty();
}

// The D-Bus name under which the program exports its tray item, or empty.
inline std::string tray_bus_name(DesktopSession& desktop) {
    auto names = desktop.run({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                              "--object-path", "/org/freedesktop/DBus", "--method",
                              "org.freedesktop.DBus.ListNames"});
    std::regex unique("':[0-9.]+'");
    for (std::sregex_iterator it(names.output.begin(), names.output.end(), unique), end; it != end;
         ++it) {
        std::string name = it->str().substr(1, it->str().size() - 2);
        auto item =
            desktop.run({"gdbus", "introspect", "--session", "--dest", name, "--object-path",
                         "/org/ayatana/NotificationItem/app_zorvo_capture"},
                        std::chrono::seconds(3));
        if (item.exit_code == 0 &&
            item.output.find("org.kde.StatusNotifierItem") != std::string::npos) {
            return name;
        }
    }
    return {};
}

inline std::string tray_menu_layout(DesktopSession& desktop, const std::string& name) {
    return desktop
        .run({"gdbus", "call", "--session", "--dest", name, "--object-path",
              "/org/ayatana/NotificationItem/app_zorvo_capture/Menu", "--method",
              "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"})
        .output;
}

// Clicks the tray menu's item with this label as a desktop's tray does; false when the menu has
// no such item. The call's answer does not count: "Quit" may end the program before it answers.
inline bool click_tray_item(DesktopSession& desktop, const std::string& name,
                            const std::string& label) {
    std::string layout = tray_menu_layout(desktop, name);
    std::smatch item;
    if (!std::regex_search(layout, item,
                           std::regex(R"(\((\d+), \{[^}]*'label': <')" + label + "'>"))) {
        return false;
    }
    desktop.run({"gdbus", "call", "--session", "--dest", name, "--object-path",
                 "/org/ayatana/NotificationItem/app_zorvo_capture/Menu", "--method",
                 "com.canonical.dbusmenu.Event", "--", item[1].str(), "clicked", "<0>", "0"});
    return true;
}

// Starts a window manager on the session's screen and waits until it has taken the screen, so
// windows are focused and stacked as on a user's desktop.
inline bool start_window_manager(DesktopSession& desktop) {
    desktop.start({"openbox", "--sm-disable"}, desktop.folder() / "window-manager.log");
    return DesktopSession::wait_for([&] {
        auto check = desktop.run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
        return check.output.find("window id") != std::string::npos;
    });
}

class ShellSystem : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(desktop.ready()) << "no Xvfb or D-Bus"; }
    pid_t start_program() {
        pid_t pid = desktop.start({kProgram}, desktop.folder() / "zorvo.log");
        // A loaded machine can take a while to start the web process; a minute is plenty.
        EXPECT_TRUE(DesktopSession::wait_for([&] { return main_window_visible(desktop); },
                                             std::chrono::seconds(60)))
            << "the main window never showed";
        return pid;
    }
    // A busy machine can still be finishing the first show when the window is unmapped from
    // outside, so unmap every visible main window until it has stayed hidden for a moment.
    bool hide_main_window() {
        return DesktopSession::wait_for([&] {
            for (const std::string& id : visible_windows(desktop, "^Zorvo$")) {
                desktop.run({"xdotool", "windowunmap", "--sync", id});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return !main_window_visible(desktop);
        });
    }
    DesktopSession desktop;
};

// The page bridge, driven through WebDriver on the program built with automation allowed.
class BridgeSystem : public ShellSystem {
  protected:
    // Runs before the program starts.
    virtual void before_program() {}

    void SetUp() override {
        ShellSystem::SetUp();
        before_program();
        int port = WebDriverClient::free_port();
        driver_pid = desktop.start({"WebKitWebDriver", "--port=" + std::to_string(port)},
                                   desktop.folder() / "webdriver.log");
        driver = std::make_unique<WebDriverClient>(port);
        ASSERT_TRUE(DesktopSession::wait_for(
            [&] { return driver->request("GET", "/status").has_value(); }, kProgramStart));
        ASSERT_TRUE(driver->new_session(kAutomationProgram)) << driver->last_error() << "\n"
                                                             << driver_log();
        ASSERT_TRUE(DesktopSession::wait_for(
            [&] {
                auto ready = driver->execute(
                    "return !!window.__zorvoNative && document.readyState === 'complete';");
                return ready && *ready == true;
            },
            kProgramStart))
            << driver_log();
    }
    // The driver, the program and its web processes start together; a busy machine takes its time.
    static constexpr std::chrono::seconds kProgramStart{60};
    // The end of what the driver and the program it started wrote, for a session that could not
    // be made: the folder holding it goes with the test.
    std::string driver_log() const {
        std::ifstream file(desktop.folder() / "webdriver.log");
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        constexpr size_t kTail = 6000;
        return "webdriver.log" + std::string(text.size() > kTail ? " (its end)" : "") + ":\n" +
               (text.size() > kTail ? text.substr(text.size() - kTail) : text);
    }
    void TearDown() override {
        if (driver) driver->end_session();
    }
    pid_t driver_pid = -1;
    std::unique_ptr<WebDriverClient> driver;
};

}  // namespace zorvo::testing
