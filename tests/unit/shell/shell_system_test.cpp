// The real program under a private Xvfb and D-Bus session: windows, tray, hotkeys, the single
// instance and the page bridge driven through WebKitWebDriver.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "shell_system_fixture.h"
#include "support/swapped_name.h"
#include "support/test_clip.h"

namespace zorvo {
namespace {

using testing::BridgeSystem;
using testing::DesktopSession;
using testing::kGrabKeyHelper;
using testing::kProgram;
using testing::main_window_visible;
using testing::ShellSystem;
using testing::tray_bus_name;
using testing::tray_menu_layout;
using testing::visible_windows;
using testing::WebDriverClient;

const std::string kStuckKeyring = ZORVO_BINARY_DIR "/tests/unit/platform/linux/zorvo_stuck_keyring";

// The hotkeys are grabbed only once start-up has read the saved key, so a press that comes before
// is not the program's to see. Listens for hotkey-fired, then presses the keys again until an
// event arrives or the deadline passes, and answers every action fired.
Json press_until_fired(DesktopSession& desktop, WebDriverClient& driver,
                       const std::vector<std::string>& keys) {
    if (!driver.execute("window.__firedForTest = [];"
                        "window.__zorvoNative.listen('hotkey-fired', "
                        "p => window.__firedForTest.push(p));"
                        "return true;")) {
        return Json::array();
    }
    Json fired = Json::array();
    auto arrived = [&] {
        auto got = driver.execute("return window.__firedForTest;");
        if (got) fired = *got;
        return got && !got->empty();
    };
    DesktopSession::wait_for(
        [&] {
            for (const auto& key : keys) desktop.run({"xdotool", "key", key});
            return DesktopSession::wait_for(arrived, std::chrono::seconds(2));
        },
        std::chrono::seconds(60));
    return fired;
}

TEST_F(ShellSystem, StartUpCreatesTheWindowsAndTheTrayWhoseQuitEndsTheProgram) {
    pid_t program = start_program();
    // The other windows are made while the main one shows, so a busy machine may list the main
    // window first; wait for the last of them before reading the tree.
    testing::ProcessResult tree;
    DesktopSession::wait_for([&] {
        tree = desktop.run({"xwininfo", "-root", "-tree"});
        return tree.output.find("\"Zorvo capture\"") != std::string::npos;
    });
    for (const char* title :
         {"\"Zorvo\"", "\"Zorvo region\"", "\"Zorvo HUD\"", "\"Zorvo capture\""}) {
        EXPECT_NE(tree.output.find(title), std::string::npos) << title << "\n" << tree.output;
    }
    EXPECT_NE(tree.output.find("\"Zorvo HUD\": (\"zorvo\" \"Zorvo\")  220x52"), std::string::npos);
    EXPECT_NE(tree.output.find("\"Zorvo capture\": (\"zorvo\" \"Zorvo\")  300x96"),
              std::string::npos);
    auto hidden = visible_windows(desktop, "^Zorvo (HUD|region|capture)$");
    EXPECT_TRUE(hidden.empty()) << "a hidden window is visible: " << hidden.front();

    std::string bus_name;
    ASSERT_TRUE(DesktopSession::wait_for([&] {
        return !(bus_name = tray_bus_name(desktop)).empty();
    })) << "no tray item on the session bus";
    auto icon = desktop.run({"gdbus", "call", "--session", "--dest", bus_name, "--object-path",
                             "/org/ayatana/NotificationItem/app_zorvo_capture", "--method",
                             "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem",
                             "IconThemePath"});
    EXPECT_NE(icon.output.find("app.zorvo.capture-icons"), std::string::npos) << icon.output;
    std::string layout = tray_menu_layout(desktop, bus_name);
    for (const char* label : {"Record Screen", "Take Screenshot", "Open Zorvo", "Quit"}) {
        EXPECT_NE(layout.find(label), std::string::npos) << label << "\n" << layout;
    }
    EXPECT_EQ(layout.find("Save Last Clip"), std::string::npos);

    std::smatch quit;
    ASSERT_TRUE(
        std::regex_search(layout, quit, std::regex(R"(\((\d+), \{[^}]*'label': <'Quit'>)")));
    desktop.run({"gdbus", "call", "--session", "--dest", bus_name, "--object-path",
                 "/org/ayatana/NotificationItem/app_zorvo_capture/Menu", "--method",
                 "com.canonical.dbusmenu.Event", "--", quit[1].str(), "clicked", "<0>", "0"});
    EXPECT_EQ(desktop.exit_code(program, std::chrono::seconds(15)), std::optional<int>(0));
}

// The properties of the exported menu item with this label, as gdbus prints them, or empty.
std::string tray_item_properties(const std::string& layout, const std::string& label) {
    std::smatch item;
    std::regex pattern("\\{[^{}]*'label': <'" + label + "'>[^{}]*\\}");
    return std::regex_search(layout, item, pattern) ? item.str() : std::string();
}

// A desktop's tray shows a menu item's shortcut only from the item's exported "shortcut"
// property, so the hint of each registered shortcut must be there.
TEST_F(ShellSystem, TrayMenuExportsTheShortcutsOfTheRegisteredHotkeys) {
    auto config = desktop.folder() / "home" / ".config" / "app.zorvo.capture";
    std::filesystem::create_directories(config);
    std::ofstream(config / "settings.json")
        << R"({"hotkeys": {"screenshot": "Ctrl+Shift+S", "saveClip": "F8", "record": "F9",)"
           R"( "regionScreenshot": "F6", "recordArea": "F10"}, "clipLengthSec": 30, "fps": 60,)"
           R"( "resolution": "1080p", "privacy": "unlisted", "autostart": false,)"
           R"( "reviewBeforeUpload": false, "storage": "disk", "bufferEnabled": false,)"
           R"( "discordRpcEnabled": false, "preferH264": true, "codec": "auto",)"
           R"( "recordSystemAudio": true, "recordMicrophone": false})";
    start_program();
    std::string bus_name;
    ASSERT_TRUE(DesktopSession::wait_for([&] {
        return !(bus_name = tray_bus_name(desktop)).empty();
    })) << "no tray item on the session bus";
    std::string layout = tray_menu_layout(desktop, bus_name);
    std::string screenshot = tray_item_properties(layout, "Take Screenshot");
    EXPECT_NE(screenshot.find("'shortcut': <[['Control', 'Shift', 's']]>"), std::string::npos)
        << layout;
    std::string record = tray_item_properties(layout, "Record Screen");
    ASSERT_FALSE(record.empty()) << layout;
    EXPECT_EQ(record.find("'shortcut'"), std::string::npos) << record;
}

TEST_F(ShellSystem, SecondLaunchExitsAndShowsTheHiddenMainWindow) {
    start_program();
    ASSERT_TRUE(hide_main_window()) << "the main window never hid";
    auto second = desktop.run({kProgram, "--some", "argument"});
    EXPECT_EQ(second.exit_code, 0) << second.output;
    EXPECT_TRUE(DesktopSession::wait_for([&] { return main_window_visible(desktop); }));
}

// Local clients that connect to the single-instance socket and say nothing, many at once, must
// not stop the interface: a second launch still brings the main window forward.
TEST_F(ShellSystem, SilentClientsOnTheInstanceSocketDoNotStopTheInterface) {
    start_program();
    ASSERT_TRUE(hide_main_window()) << "the main window never hid";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socket_path = (desktop.folder() / "run" / "app.zorvo.capture.sock").string();
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    std::vector<int> silent;
    for (int i = 0; i < 64; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        silent.push_back(fd);
    }
    auto second = desktop.run({kProgram});
    EXPECT_EQ(second.exit_code, 0) << second.output;
    EXPECT_TRUE(DesktopSession::wait_for([&] { return main_window_visible(desktop); }))
        << "the main window did not come forward while silent clients were connected";
    for (int fd : silent) ::close(fd);
}

TEST_F(BridgeSystem, UnknownCommandIsRefusedWithTheShellsText) {
    auto label = driver->execute("return window.__zorvoNative.label;");
    ASSERT_TRUE(label);
    EXPECT_EQ(*label, "main");
    auto answer = driver->execute(
        "const done = arguments[arguments.length - 1];"
        "window.__zorvoNative.invoke('nope', {}).then(() => done('resolved'), e => "
        "done(e.message));",
        true);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "Command nope not found");
    auto known = driver->execute(
        "const done = arguments[arguments.length - 1];"
        "window.__zorvoNative.invoke('set_hotkey_capture', {active: false}).then(v => done({ok: "
        "v}), e => done({error: e.message}));",
        true);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->dump(), "{\"ok\":null}");
}

// Pages show records in the order the native side writes their keys (settings, account, lists),
// so an answer must reach the page with its keys as sent.
TEST_F(BridgeSystem, AnswersKeepTheKeyOrderOfTheNativeJson) {
    const std::pair<const char*, const char*> cases[] = {
        {"get_settings",
         R"({"hotkeys":{"screenshot":"F7","saveClip":"F8","record":"F9","regionScreenshot":"F6",)"
         R"("recordArea":"F10"},"clipLengthSec":30,"fps":60,"resolution":"1080p",)"
         R"("privacy":"unlisted","autostart":false,"reviewBeforeUpload":false,"storage":"disk",)"
         R"("bufferEnabled":false,"discordRpcEnabled":true,"preferH264":true,"codec":"auto",)"
         R"("recordSystemAudio":true,"recordMicrophone":false,"copyAfterCapture":true})"},
        {"get_auth_status", R"({"authenticated":false,"username":null,"account":null})"},
    };
    for (const auto& [command, expected] : cases) {
        auto answer = driver->execute(
            "const done = arguments[arguments.length - 1];"
            "window.__zorvoNative.invoke('" +
                std::string(command) +
                "', {}).then(v => done(JSON.stringify(v)), e => done('rejected: ' + e.message));",
            true);
        ASSERT_TRUE(answer && answer->is_string()) << command;
        EXPECT_EQ(answer->get<std::string>(), expected) << command;
    }
}

TEST_F(BridgeSystem, HotkeyReachesTheMainPage) {
    Json fired = press_until_fired(desktop, *driver, {"F7"});
    ASSERT_FALSE(fired.empty()) << "F7 never reached the page";
    for (const auto& action : fired) EXPECT_EQ(action, "screenshot") << fired.dump();
}

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The desktop's keyring has no default collection, so protecting a key asks for a new keyring's
// password in a dialog that nobody answers; the saved key is still in plain text from an older
// version.
class WaitingKeyringSystem : public BridgeSystem {
  protected:
    void before_program() override {
        desktop.start({kStuckKeyring, "--prompt"}, keyring_log());
        ASSERT_TRUE(DesktopSession::wait_for(
            [&] { return read_text(keyring_log()).find("ready") != std::string::npos; }));
        std::filesystem::create_directories(key_file().parent_path());
        std::ofstream(key_file()) << "  plain-key-from-an-older-version\n";
    }
    std::filesystem::path keyring_log() { return desktop.folder() / "keyring.log"; }
    std::filesystem::path key_file() {
        return desktop.folder() / "home" / ".config" / "app.zorvo.capture" / "tavix-key";
    }
};

TEST_F(WaitingKeyringSystem, StartUpFinishesAndTheKeyIsProtectedWithoutTheKeyring) {
    // The page loaded (SetUp) and the hotkeys, registered after the saved key is read, answer.
    EXPECT_FALSE(press_until_fired(desktop, *driver, {"F7"}).empty()) << "F7 never answered";
    // Later, off the main thread, the keyring gives way to the private file and the dialog it
    // asked for is taken away.
    auto wrap_key =
        desktop.folder() / "home" / ".local" / "share" / "app.zorvo.capture" / "wrap-key";
    EXPECT_TRUE(DesktopSession::wait_for(
        [&] {
            return std::filesystem::exists(wrap_key) &&
                   read_text(key_file()).find("plain-key") == std::string::npos;
        },
        std::chrono::seconds(60)))
        << read_text(key_file());
    EXPECT_TRUE(DesktopSession::wait_for([&] {
        return read_text(keyring_log()).find("prompt dismissed") != std::string::npos;
    })) << read_text(keyring_log());
}

// Pages read local files through the asset scheme: inside the media folder and the capture
// folders of the local data folder only.
TEST_F(BridgeSystem, AssetSchemeServesTheScopeAndRefusesTheRest) {
    auto home = desktop.folder() / "home";
    auto local = home / ".local" / "share" / "app.zorvo.capture";
    std::filesystem::create_directories(home / "Videos" / "Zorvo");
    std::ofstream(home / "Videos" / "Zorvo" / "note.txt") << "inside";
    std::filesystem::create_directories(home / ".config" / "app.zorvo.capture");
    std::ofstream(home / ".config" / "app.zorvo.capture" / "tavix-key") << "secret";
    std::filesystem::create_directories(local / "captures");
    std::ofstream(local / "captures" / "freeze.txt") << "frozen";
    std::ofstream(local / "wrap-key") << "secret";
    // The status and text of a fetch of the file, with an optional Range header.
    auto fetch = [&](const std::filesystem::path& path, const std::string& range = "") {
        auto got = driver->execute(
            "const done = arguments[arguments.length - 1];"
            "fetch(window.__zorvoNative.assetUrl(" +
                Json(path.string()).dump() + "), " +
                (range.empty() ? std::string("{}")
                               : "{headers: {Range: " + Json(range).dump() + "}}") +
                ").then(r => r.text().then(t => done(r.status + ' ' + t)), e => done('error ' + "
                "e.message));",
            true);
        return got ? got->get<std::string>() : std::string("no answer");
    };
    auto note = home / "Videos" / "Zorvo" / "note.txt";
    EXPECT_EQ(fetch(note), "200 inside");
    EXPECT_EQ(fetch(local / "captures" / "freeze.txt"), "200 frozen");
    EXPECT_EQ(fetch(home / ".config" / "app.zorvo.capture" / "tavix-key").substr(0, 3), "403");
    EXPECT_EQ(fetch(home / "Videos" / "Zorvo" / ".." / ".." / ".config" / "app.zorvo.capture" /
                    "tavix-key")
                  .substr(0, 3),
              "403");
    EXPECT_EQ(fetch(local / "wrap-key").substr(0, 3), "403");
    EXPECT_EQ(fetch(local / "captures" / ".." / "wrap-key").substr(0, 3), "403");
    EXPECT_EQ(fetch(home / "Videos" / "Zorvo" / "missing.txt").substr(0, 3), "404");

    EXPECT_EQ(fetch(note, "bytes=2-4"), "206 sid");
    EXPECT_EQ(fetch(note, "bytes=4-5,0-1"),
              "206 --zorvo-byteranges-7d1c4e\r\nContent-Type: application/octet-stream\r\n"
              "Content-Range: bytes 0-1/6\r\n\r\nin\r\n--zorvo-byteranges-7d1c4e\r\n"
              "Content-Type: application/octet-stream\r\nContent-Range: bytes 4-5/6\r\n\r\n"
              "de\r\n--zorvo-byteranges-7d1c4e--\r\n");
    std::string many;
    for (int i = 0; i < 1000; ++i) many += i ? ",0-" : "0-";
    EXPECT_EQ(fetch(note, "bytes=" + many), "200 inside");
}

// Reads the asset address `count` times through the page's fetch; counts the answers that are
// the picture whole, the refusals and anything else, with a few of the latter.
constexpr const char* kRepeatedFetchScript = R"JS(
const [url, picture, count, done] = arguments;
(async () => {
  const out = { whole: 0, refused: 0, other: 0, samples: [] };
  const note = (text) => { out.other++; if (out.samples.length < 5) out.samples.push(text); };
  for (let i = 0; i < count; i++) {
    try {
      const answer = await fetch(url, { cache: "no-store" });
      const body = await answer.text();
      if (answer.status === 200 && body === picture) out.whole++;
      else if (answer.status === 403) out.refused++;
      else note(answer.status + " " + body.length + " bytes: " + body.slice(0, 40));
    } catch (e) {
      note("failed: " + e.message);
    }
  }
  done(JSON.stringify(out));
})();
)JS";

// Another process of the user turns a capture into a link to the wrapping key and back while the
// page reads it through the asset scheme: each answer is the picture whole, or a refusal.
TEST_F(BridgeSystem, AssetSchemeOfANameSwappedWithALinkToTheKeyNeverGivesTheKey) {
    ASSERT_TRUE(driver->set_script_timeout(std::chrono::minutes(5)));
    auto local = desktop.folder() / "home" / ".local" / "share" / "app.zorvo.capture";
    std::filesystem::create_directories(local / "captures");
    if (!std::filesystem::exists(local / "wrap-key")) {
        std::ofstream(local / "wrap-key") << std::string(32, 'k');
    }
    // Longer than the key, so a length announced for the picture and filled with the key shows.
    const std::string picture(4096, 'p');
    testing::SwappedName swapped(local / "captures" / "cur.png", picture, local / "wrap-key");
    auto url = driver->execute("return window.__zorvoNative.assetUrl(arguments[0]);", false,
                               Json::array({swapped.name().string()}));
    ASSERT_TRUE(url && url->is_string());
    swapped.start();
    auto counted = driver->execute(kRepeatedFetchScript, true, Json::array({*url, picture, 600}));
    swapped.stop();
    ASSERT_TRUE(counted && counted->is_string());
    Json result = Json::parse(counted->get<std::string>());
    EXPECT_EQ(result["other"], 0) << result.dump() << " over " << swapped.swaps() << " swaps";
    EXPECT_GT(result["whole"].get<int>(), 0) << result.dump();
}

// The clip editor and the capture toast play local videos: the web view's player does not read
// the asset scheme, so mediaUrl points at the loopback server.
TEST_F(BridgeSystem, ALocalVideoPlaysFromItsMediaUrl) {
    auto folder = desktop.folder() / "home" / "Videos" / "Zorvo";
    std::filesystem::create_directories(folder);
    auto clip = folder / "clip.mp4";
    testing::TestClip moving;
    moving.picture = "testsrc2";
    moving.rate = 30;
    moving.seconds = 2;
    auto made = testing::make_test_clip(moving, clip);
    ASSERT_EQ(made.exit_code, 0) << made.output;
    auto played = driver->execute(
        "const done = arguments[arguments.length - 1];"
        "const video = document.createElement('video');"
        "video.muted = true;"
        "video.onerror = () => done('error ' + (video.error ? video.error.code + ' ' + "
        "video.error.message : ''));"
        "video.ontimeupdate = () => { if (video.currentTime > 0.5) done(video.videoWidth + 'x' + "
        "video.videoHeight + ' ' + Math.round(video.duration)); };"
        "video.src = window.__zorvoNative.mediaUrl(" +
            Json(clip.string()).dump() +
            ");"
            "document.body.appendChild(video);"
            "video.play().catch(e => done('play ' + e.message));",
        true);
    ASSERT_TRUE(played);
    EXPECT_EQ(*played, "320x240 2");
}

// Another program holds F8: the other shortcuts still work and the failure is logged.
class TakenKeySystem : public BridgeSystem {
  protected:
    void before_program() override {
        auto log = desktop.folder() / "grab.log";
        desktop.start({kGrabKeyHelper, "F8"}, log);
        ASSERT_TRUE(DesktopSession::wait_for([&] {
            std::ifstream in(log);
            std::string line;
            return std::getline(in, line) && line == "grabbed";
        }));
    }
};

TEST_F(TakenKeySystem, OtherShortcutsStillFire) {
    // F8 is held by another program, so only F9 may answer, however often both are pressed.
    Json fired = press_until_fired(desktop, *driver, {"F8", "F9"});
    ASSERT_FALSE(fired.empty()) << "F9 never reached the page";
    for (const auto& action : fired) EXPECT_EQ(action, "record") << fired.dump();
    std::ifstream in(desktop.folder() / "webdriver.log");
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("[hotkeys] save_clip has no shortcut: \"F8\" could not be registered "
                       "(taken by another program)"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace zorvo
