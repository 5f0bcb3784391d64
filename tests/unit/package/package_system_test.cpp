// The Debian package as a user gets it: made by CPack from this build, read back with dpkg-deb,
// checked by lintian, its desktop entry validated, and its files unpacked into a private root
// whose program must talk to the Tavix service and start on a private X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "shell/desktop_session.h"
#include "shell/process_tree.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using testing::DesktopSession;
using testing::ProcessResult;

const std::string kPackageName = "zorvo-capture_0.2.24_amd64.deb";

class Package : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(deb())) << "the package was not made: " << deb();
    }
    static fs::path deb() { return fs::path(ZORVO_PACKAGE_DIR) / kPackageName; }
    ProcessResult run(const std::vector<std::string>& argv) { return desktop.run(argv); }
    // The package's files, as dpkg would install them, under a private root.
    fs::path unpack() {
        fs::path root = desktop.folder() / "root";
        auto unpacked = run({"dpkg", "-x", deb().string(), root.string()});
        EXPECT_EQ(unpacked.exit_code, 0) << unpacked.output;
        return root;
    }

    DesktopSession desktop;
};

// The value of one field of the control file, as dpkg-deb prints it.
std::string control_field(const std::string& info, const std::string& field) {
    std::smatch match;
    std::regex line("\\n " + field + ": ([^\\n]*)");
    return std::regex_search(info, match, line) ? match[1].str() : std::string();
}

TEST_F(Package, NamesItselfAndDeclaresWhatTheProgramNeeds) {
    auto info = run({"dpkg-deb", "--info", deb().string()});
    ASSERT_EQ(info.exit_code, 0) << info.output;
    EXPECT_EQ(control_field(info.output, "Package"), "zorvo-capture");
    EXPECT_EQ(control_field(info.output, "Version"), "0.2.24");
    EXPECT_EQ(control_field(info.output, "Architecture"), "amd64");
    // The summary says what the package is; the product's name alone says nothing.
    EXPECT_EQ(control_field(info.output, "Description"),
              "screenshots, screen recordings and instant replays for X11");
    std::string depends = control_field(info.output, "Depends");
    for (const char* needed :
         {"libgtk-3-0", "libwebkit2gtk-4.1-0", "libavcodec", "libavformat", "libyuv0", "libpulse0",
          "libsecret-1-0", "libayatana-appindicator3-1", "libcurl4", "ffmpeg", "gstreamer1.0-libav",
          "gstreamer1.0-plugins-good"}) {
        EXPECT_NE(depends.find(needed), std::string::npos) << needed << " in " << depends;
    }
}

TEST_F(Package, HoldsTheProgramItsDesktopEntryItsIconsAndItsDocumentsOnly) {
    auto contents = run({"dpkg-deb", "--contents", deb().string()});
    ASSERT_EQ(contents.exit_code, 0) << contents.output;
    std::vector<std::string> files;
    std::istringstream lines(contents.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.back() == '/') continue;  // folders
        files.push_back(line.substr(line.find("./") + 1));
    }
    std::vector<std::string> expected = {
        "/usr/bin/zorvo",
        "/usr/lib/zorvo/web-extensions/libzorvo-web-extension.so",
        "/usr/share/applications/app.zorvo.capture.desktop",
        "/usr/share/icons/hicolor/scalable/apps/app.zorvo.capture.svg",
        "/usr/share/doc/zorvo-capture/copyright",
        "/usr/share/doc/zorvo-capture/changelog.gz"};
    for (int size : {32, 48, 64, 128, 256, 512, 1024}) {
        std::string folder = std::to_string(size) + "x" + std::to_string(size);
        expected.push_back("/usr/share/icons/hicolor/" + folder + "/apps/app.zorvo.capture.png");
    }
    std::sort(files.begin(), files.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected) << contents.output;
}

TEST_F(Package, LintianFindsNoError) {
    auto checked =
        desktop.run({"lintian", "--fail-on", "error", deb().string()}, std::chrono::minutes(5));
    EXPECT_EQ(checked.exit_code, 0) << checked.output;
}

// Whatever the build folder was configured with before, the packaged program signs in to the
// Tavix service itself, never to a local simulator.
TEST_F(Package, ThePackagedProgramTalksToTheTavixService) {
    fs::path program = unpack() / "usr/bin/zorvo";
    fs::path section = desktop.folder() / "api_base_url";
    auto dumped = run({"objcopy", "--dump-section", ".zorvo_api_base_url=" + section.string(),
                       program.string(), (desktop.folder() / "scratch").string()});
    ASSERT_EQ(dumped.exit_code, 0) << dumped.output;
    std::ifstream in(section, std::ios::binary);
    std::string address((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(address, std::string("https://api.tavix.app", sizeof "https://api.tavix.app"));
}

TEST_F(Package, InstalledCopyHasAValidEntryAndStartsUntilItsMainWindowShows) {
    fs::path root = unpack();
    ASSERT_FALSE(::testing::Test::HasFailure());

    fs::path entry = root / "usr/share/applications/app.zorvo.capture.desktop";
    auto valid = run({"desktop-file-validate", entry.string()});
    EXPECT_EQ(valid.exit_code, 0) << valid.output;
    auto icon =
        run({"identify", "-format", "%wx%h",
             (root / "usr/share/icons/hicolor/1024x1024/apps/app.zorvo.capture.png").string()});
    EXPECT_EQ(icon.output, "1024x1024");

    ASSERT_TRUE(desktop.ready()) << "no Xvfb or D-Bus";
    pid_t program =
        desktop.start({(root / "usr/bin/zorvo").string()}, desktop.folder() / "zorvo.log");
    std::string window;
    auto main_window_shows = [&] {
        auto found = run({"xdotool", "search", "--onlyvisible", "--name", "^Zorvo$"});
        std::istringstream ids(found.output);
        for (std::string id; std::getline(ids, id);) {
            if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos) {
                window = id;
                return true;
            }
        }
        return false;
    };
    // A loaded machine can take a while to start the web process; a minute is plenty.
    ASSERT_TRUE(DesktopSession::wait_for(main_window_shows, std::chrono::seconds(60)))
        << "the installed program's main window never showed";
    // Launchers group the window under the entry by its class.
    auto wm_class = run({"xprop", "-id", window, "WM_CLASS"});
    EXPECT_NE(wm_class.output.find("\"Zorvo\""), std::string::npos) << wm_class.output;
    auto text = run({"grep", "-x", "StartupWMClass=Zorvo", entry.string()});
    EXPECT_EQ(text.exit_code, 0);

    // The pages' web process runs the installed extension, found from where the program lies.
    fs::path extension = root / "usr/lib/zorvo/web-extensions/libzorvo-web-extension.so";
    auto web_process_loaded_it = [&] {
        for (pid_t web : testing::descendants_named(program, "WebKitWebProces")) {
            std::string maps = testing::proc_text("/proc/" + std::to_string(web) + "/maps");
            if (maps.find(extension.string()) != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(DesktopSession::wait_for(web_process_loaded_it, std::chrono::seconds(30)))
        << "no web process of the installed program loaded " << extension;
}

}  // namespace
}  // namespace zorvo
