// Whole runs of the real program, signed in to the local Tavix simulator, with GLib's criticals
// made fatal. One starts with the replay buffer and sound, records from the keyboard, takes
// screenshots and quits from the tray, and nothing along the way may print a critical; another
// copies screenshots to the clipboard, which must not leave their pictures behind in the web
// views' processes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "process_tree.h"
#include "shell_system_fixture.h"
#include "unit/capture/system_servers.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using testing::ChildOptions;
using testing::ChildProcess;
using testing::click_tray_item;
using testing::descendants_named;
using testing::DesktopSession;
using testing::main_window_visible;
using testing::tray_bus_name;
using testing::tray_menu_layout;

const std::string kLocalApiProgram = ZORVO_BINARY_DIR "/tests/unit/shell/zorvo_local_api";
const std::string kNoisePictureHelper =
    ZORVO_BINARY_DIR "/tests/unit/shell/zorvo_noise_picture_helper";
const std::string kClipboardWatchHelper =
    ZORVO_BINARY_DIR "/tests/unit/shell/zorvo_clipboard_watch_helper";
constexpr const char* kKey = "clean-run-demo-key";

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program's capture files under the home: every name starts with "zorvo-".
std::vector<fs::path> captures(const fs::path& home, const std::string& ending) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.starts_with("zorvo-") && name.ends_with(ending)) found.push_back(it->path());
    }
    return found;
}

// A finished recording: an .mp4 that is neither the raw file nor the picture awaiting its sound.
std::vector<fs::path> finished_recordings(const fs::path& home) {
    std::vector<fs::path> found;
    for (const fs::path& file : captures(home, ".mp4")) {
        std::string name = file.filename().string();
        if (!name.ends_with(".raw.mp4") && !name.ends_with(".video.mp4")) found.push_back(file);
    }
    return found;
}

// A process's anonymous memory in bytes (resident and swapped), or below zero once it is gone.
long long anonymous_bytes(pid_t pid) {
    return testing::rollup_kib(pid, {"Anonymous:", "Swap:"}) * 1024;
}

class CleanRun : public testing::ShellSystem {
  protected:
    void SetUp() override {
        ShellSystem::SetUp();
        ASSERT_TRUE(sound.ready()) << "no PulseAudio";
        simulator = ChildProcess(
            {"/usr/bin/python3", ZORVO_SOURCE_DIR "/tests/fakes/tavix_simulator/tavix_simulator.py",
             "--port", "0", "--key", kKey},
            ChildOptions::reading_output());
        std::string listening = simulator.read_line(std::chrono::seconds(60)).value_or("");
        ASSERT_TRUE(listening.starts_with("listening ")) << listening;

        auto config = home() / ".config" / "app.zorvo.capture";
        fs::create_directories(config);
        std::ofstream(config / "tavix-key") << kKey << "\n";
        std::ofstream(config / "settings.json") << R"({
  "hotkeys": {"screenshot": "F7", "saveClip": "F8", "record": "F9", "regionScreenshot": "F6",
              "recordArea": "F10"},
  "clipLengthSec": 10, "fps": 10, "resolution": "720p", "privacy": "unlisted",
  "autostart": false, "reviewBeforeUpload": false, "storage": "disk", "bufferEnabled": true,
  "discordRpcEnabled": false, "preferH264": true, "codec": "software",
  "recordSystemAudio": true, "recordMicrophone": true, "copyAfterCapture": false
})";
        desktop.env()["ZORVO_LOCAL_API_URL"] = listening.substr(std::string("listening ").size());
        desktop.env()["PULSE_SERVER"] = sound.server();
        desktop.env()["G_DEBUG"] = "fatal-criticals";
    }
    fs::path home() { return desktop.folder() / "home"; }
    // How the program stands, and what it printed.
    std::string log() {
        std::string state = ended ? "the program ended with code " + std::to_string(*ended)
                                  : std::string("the program runs");
        return state + "\n" + read_text(desktop.folder() / "zorvo.log");
    }
    // Waits for check() while the program runs: false at the deadline or once it has ended.
    bool while_running(const std::function<bool()>& check, std::chrono::seconds timeout) {
        DesktopSession::wait_for(
            [&] {
                if (!ended) ended = desktop.exit_code(program, std::chrono::milliseconds(0));
                return ended.has_value() || check();
            },
            timeout);
        return !ended && check();
    }
    bool press(const char* key) { return desktop.run({"xdotool", "key", key}).exit_code == 0; }
    void start_program() {
        program = desktop.start({kLocalApiProgram}, desktop.folder() / "zorvo.log");
        ASSERT_TRUE(
            while_running([&] { return main_window_visible(desktop); }, std::chrono::seconds(60)))
            << "the main window never showed\n"
            << log();
    }
    // Presses F7 until the first screenshot is saved: the page acts on hotkeys once it knows it
    // is signed in, and drops a press before that.
    void take_first_screenshot() {
        bool saved = while_running(
            [&] {
                if (!captures(home(), ".png").empty()) return true;
                press("F7");
                return DesktopSession::wait_for([&] { return !captures(home(), ".png").empty(); },
                                                std::chrono::seconds(3));
            },
            std::chrono::seconds(90));
        ASSERT_TRUE(saved) << "no screenshot: the page never signed in or the hotkey never acted\n"
                           << log();
    }
    void change_setting(const std::string& from, const std::string& to) {
        fs::path file = home() / ".config" / "app.zorvo.capture" / "settings.json";
        std::string text = read_text(file);
        ASSERT_NE(text.find(from), std::string::npos) << text;
        std::ofstream(file) << text.replace(text.find(from), from.size(), to);
    }

    testing::PrivateSoundServer sound;
    ChildProcess simulator;
    pid_t program = -1;
    std::optional<int> ended;
};

TEST_F(CleanRun, RecordingScreenshotsAndQuitPrintNoCritical) {
    ASSERT_NO_FATAL_FAILURE(start_program());

    ASSERT_NO_FATAL_FAILURE(take_first_screenshot());
    size_t screenshots = captures(home(), ".png").size();

    // The program changes the tray's menu just after it tells the page that a recording runs or
    // ended; a press before the page knows would start the recording again instead of stopping.
    std::string bus_name;
    ASSERT_TRUE(while_running([&] { return !(bus_name = tray_bus_name(desktop)).empty(); },
                              std::chrono::seconds(20)))
        << "no tray item on the session bus\n"
        << log();
    auto tray_shows = [&](const char* label) {
        return tray_menu_layout(desktop, bus_name).find(label) != std::string::npos;
    };
    ASSERT_TRUE(press("F9"));
    ASSERT_TRUE(while_running(
        [&] { return tray_shows("Stop Recording") && !captures(home(), ".raw.mp4").empty(); },
        std::chrono::seconds(60)))
        << "the recording never started\n"
        << log();
    ASSERT_TRUE(press("F9"));
    ASSERT_TRUE(while_running(
        [&] {
            return tray_shows("Record Screen") && !finished_recordings(home()).empty() &&
                   captures(home(), ".raw.mp4").empty();
        },
        std::chrono::seconds(120)))
        << "the recording never finished\n"
        << log();

    ASSERT_TRUE(press("F7"));
    ASSERT_TRUE(while_running([&] { return captures(home(), ".png").size() > screenshots; },
                              std::chrono::seconds(60)))
        << "no screenshot after the recording\n"
        << log();

    ASSERT_TRUE(click_tray_item(desktop, bus_name, "Quit"));
    ended = desktop.exit_code(program, std::chrono::seconds(60));
    EXPECT_EQ(ended, std::optional<int>(0)) << log();
    EXPECT_EQ(log().find("CRITICAL"), std::string::npos) << log();
}

// A program that pastes a copied screenshot as PNG gets the very file that was saved: the picture
// is offered as it was written, not decoded and encoded again on its way to the clipboard.
TEST_F(CleanRun, CopiedScreenshotPastesAsTheSavedFile) {
    change_setting(R"("copyAfterCapture": false)", R"("copyAfterCapture": true)");
    change_setting(R"("bufferEnabled": true)", R"("bufferEnabled": false)");
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_NO_FATAL_FAILURE(take_first_screenshot());

    // The page copies once the file is saved; a press the page heard late may have saved two.
    testing::ProcessResult pasted;
    auto pastes_a_saved_file = [&] {
        pasted = desktop.run({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"});
        if (pasted.exit_code != 0 || pasted.output.empty()) return false;
        for (const fs::path& saved : captures(home(), ".png")) {
            if (read_text(saved) == pasted.output) return true;
        }
        return false;
    };
    EXPECT_TRUE(while_running(pastes_a_saved_file, std::chrono::seconds(60)))
        << "the clipboard's PNG (" << pasted.output.size() << " bytes, xclip exit "
        << pasted.exit_code << ") is none of the saved screenshots ("
        << fs::file_size(captures(home(), ".png").front()) << " bytes)\n"
        << log();
    testing::ProcessResult types =
        desktop.run({"xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"});
    EXPECT_NE(types.output.find("image/png"), std::string::npos) << types.output;
}

// A picture the page copied through a Blob of its bytes stayed in the web process and the network
// process until the page's engine collected the Blob in full. Six screenshots of noise (about 7 MB
// each) are copied, each once the one before is on the clipboard; afterwards the network process
// may hold no more than one more of them than it did before.
TEST_F(CleanRun, CopiedScreenshotsLeaveNoPicturesInTheWebViewsProcesses) {
    change_setting(R"("copyAfterCapture": false)", R"("copyAfterCapture": true)");
    change_setting(R"("bufferEnabled": true)", R"("bufferEnabled": false)");
    ChildOptions in_session = ChildOptions::reading_output();
    in_session.env = desktop.env();
    ChildProcess clipboard({kClipboardWatchHelper}, in_session);
    ASSERT_EQ(clipboard.read_line(std::chrono::seconds(30)).value_or(""), "ready");
    ASSERT_NO_FATAL_FAILURE(start_program());
    ChildProcess noise({kNoisePictureHelper}, in_session);
    ASSERT_EQ(noise.read_line(std::chrono::seconds(30)).value_or(""), "ready");
    pid_t network = -1;
    ASSERT_TRUE(while_running(
        [&] {
            auto found = descendants_named(program, "WebKitNetworkPr");
            if (found.size() == 1) network = found.front();
            return network > 0;
        },
        std::chrono::seconds(30)))
        << "no network process\n"
        << log();
    long long before = anonymous_bytes(network);

    // A copied picture takes the clipboard offering a picture's type; the page falls back to the
    // file's path (text) only when the copy failed.
    auto copied = [&](size_t screenshot) {
        std::optional<std::string> types = clipboard.read_line(std::chrono::seconds(60));
        ASSERT_TRUE(types.has_value())
            << "screenshot " << screenshot << " never reached the clipboard\n"
            << log();
        ASSERT_NE(types->find("image/png"), std::string::npos)
            << "screenshot " << screenshot << " was copied as " << *types << "\n"
            << log();
    };
    ASSERT_NO_FATAL_FAILURE(take_first_screenshot());
    ASSERT_NO_FATAL_FAILURE(copied(1));
    for (size_t taken = 1; taken < 6; ++taken) {
        ASSERT_TRUE(press("F7"));
        ASSERT_TRUE(while_running([&] { return captures(home(), ".png").size() > taken; },
                                  std::chrono::seconds(60)))
            << "screenshot " << taken + 1 << " was not saved\n"
            << log();
        ASSERT_NO_FATAL_FAILURE(copied(taken + 1));
    }
    std::error_code ec;
    long long picture = static_cast<long long>(fs::file_size(captures(home(), ".png").front(), ec));
    ASSERT_GT(picture, 4'000'000) << "the screenshots are not of the noise";

    long long held = 0;
    bool let_go = while_running(
        [&] {
            held = anonymous_bytes(network) - before;
            return held < 2 * picture;
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(let_go) << "the network process holds " << held << " bytes more than before the "
                        << "screenshots: " << double(held) / double(picture) << " pictures of "
                        << picture << " bytes\n"
                        << log();
}

}  // namespace
}  // namespace zorvo
