// The path the main page copies after a local save, as another program pastes it: text where the
// text is the path, a file URI where the path's bytes are no text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/page_path.h"
#include "shell_system_fixture.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using testing::BridgeSystem;
using testing::DesktopSession;

// The program as it starts without a settings file: copying after a capture is on.
class CopiedPathSystem : public BridgeSystem {
  protected:
    // A saved video in a folder of that name under the media folder.
    fs::path saved_video(const std::string& folder) {
        auto path = desktop.folder() / "home" / "Videos" / "Zorvo" / folder / "clip.mp4";
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "video";
        return fs::canonical(path);
    }
    // Tells the page a file was saved, as the program does once a capture is written.
    void announce_saved(const fs::path& file) {
        auto told = driver->execute(
            "window.__zorvoNative.__emit('local-saved', {path: arguments[0]}); return true;", false,
            Json::array({page_path(file.native())}));
        ASSERT_TRUE(told) << driver->last_error();
    }
    // The clipboard's content under one media type; empty when it offers none of that type.
    std::string pasted(const std::string& type) {
        auto read = desktop.run({"xclip", "-selection", "clipboard", "-t", type, "-o"});
        return read.exit_code == 0 ? read.output : std::string();
    }
    // Announces the file until the clipboard holds what `copied` looks for: the page copies once
    // it has read its settings, and a save it hears of before that copies nothing.
    bool copied_after_saving(const fs::path& file, const std::function<bool()>& copied) {
        return DesktopSession::wait_for(
            [&] {
                announce_saved(file);
                return DesktopSession::wait_for(copied, std::chrono::seconds(3));
            },
            kProgramStart);
    }
};

// The bytes a file URI names: its "%XX" escapes undone.
std::string uri_path(std::string_view uri) {
    constexpr std::string_view kScheme = "file://";
    if (!uri.starts_with(kScheme)) return "not a file URI: " + std::string(uri);
    std::string bytes;
    for (size_t i = kScheme.size(); i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size()) {
            bytes += static_cast<char>(std::stoi(std::string(uri.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            bytes += uri[i];
        }
    }
    return bytes;
}

TEST_F(CopiedPathSystem, APathThatIsNoTextPastesAsTheFilesUriAndATextPathAsItself) {
    const fs::path text_named = saved_video("caf\xC3\xA9");
    ASSERT_TRUE(copied_after_saving(text_named,
                                    [&] { return pasted("UTF8_STRING") == text_named.native(); }))
        << "the clipboard holds \"" << pasted("UTF8_STRING") << "\"";

    const fs::path byte_named = saved_video("caf\xE9");
    ASSERT_TRUE(copied_after_saving(byte_named, [&] { return !pasted("text/uri-list").empty(); }))
        << "the clipboard offers " << pasted("TARGETS") << "holding \"" << pasted("UTF8_STRING")
        << "\"";
    EXPECT_EQ(uri_path(pasted("text/uri-list")), byte_named.native() + "\r\n");
    std::string gnome = pasted("x-special/gnome-copied-files");
    ASSERT_TRUE(gnome.starts_with("copy\n")) << gnome;
    EXPECT_EQ(uri_path(gnome.substr(5)), byte_named.native());
    // No text: none would name the file.
    for (const char* text : {"UTF8_STRING", "STRING", "TEXT", "text/plain"}) {
        EXPECT_EQ(pasted(text), "") << text;
    }

    // The native side copies a path that is text as the file and as that text.
    auto copied = driver->execute("window.__zorvoNative.copyPath(arguments[0]); return true;",
                                  false, Json::array({page_path(text_named.native())}));
    ASSERT_TRUE(copied) << driver->last_error();
    ASSERT_TRUE(DesktopSession::wait_for([&] {
        return uri_path(pasted("text/uri-list")) == text_named.native() + "\r\n";
    })) << "the clipboard offers "
        << pasted("TARGETS");
    EXPECT_EQ(pasted("UTF8_STRING"), text_named.native());
}

}  // namespace
}  // namespace zorvo
