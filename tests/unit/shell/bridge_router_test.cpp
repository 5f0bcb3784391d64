/*
 * Tests handle_bridge_message, the router that takes a JSON message from a named window's page and
 * checks the page's URI, the window and the message's kind before it runs a command from a
 * CommandTable or calls into a BridgeWindowOps. BridgeHarness joins a FakeApp, a table of stub
 * commands that log their names to ran, and RecordingWindowOps, which logs each window operation,
 * drag and clipboard offer instead of acting on a desktop. send() passes the message as compact
 * text and expects the reply callback to have run before it returns. The threading test instead
 * drives a ManualRuntime and the fake main thread by hand, so the reply arrives only after both
 * have run. File tests build capture folders under the fake app's temp directory and name files
 * through page_path, the form in which the page holds them.
 */
#include "shell/bridge_router.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "commands/all_commands.h"
#include "core/page_path.h"
#include "shell/page_permissions.h"
#include "support/fake_app.h"
#include "support/private_files.h"
#include "support/swapped_name.h"

namespace zorvo {
namespace {

using testing::FakeApp;
using testing::PrivateFiles;
namespace fs = std::filesystem;

// Records the operations; a page's "hide" hides its window, as the real shell does.
class RecordingWindowOps final : public BridgeWindowOps {
  public:
    // Holds references to the harness's window host and main thread, so both must outlive this
    // object; BridgeHarness declares app before ops, which makes app ready first.
    RecordingWindowOps(WindowHost& windows, MainThread& main) : windows_(windows), main_(main) {}
    std::vector<std::string> calls;
    std::vector<std::string> dragged;
    // Only "hide" changes window state here, which lets the buffering test see the main window go
    // and the HUD come; every accepted operation is logged as "<window> <op>".
    Status window_operation(std::string_view window, std::string_view op) override {
        calls.push_back(std::string(window) + " " + std::string(op));
        if (op == "hide") windows_.find(window)->hide();
        return {};
    }
    // Logs only the count, so one path gives "main drag 1", and keeps the paths the router
    // resolved so a test can check which file was taken.
    Status start_drag_out(std::string_view window, std::vector<std::string> paths) override {
        calls.push_back(std::string(window) + " drag " + std::to_string(paths.size()));
        dragged = std::move(paths);
        return {};
    }
    // Records the media type and bytes as one string, such as "image/png png bytes", and whether
    // the call came on the main thread, which the threading test checks.
    Status offer_picture(std::string bytes, std::string media_type) override {
        offered.push_back(media_type + " " + bytes);
        offered_on_main_thread.push_back(main_.is_current());
        return {};
    }
    Status offer_path(std::string path) override {
        offered_paths.push_back(std::move(path));
        return {};
    }
    std::vector<std::string> offered;  // "<media type> <bytes>"
    std::vector<std::string> offered_paths;
    // One entry per offer_picture call, in the same order as offered.
    std::vector<bool> offered_on_main_thread;

  private:
    WindowHost& windows_;
    MainThread& main_;
};

struct BridgeHarness {
    FakeApp app;
    CommandTable table;
    // Built from app's members, which relies on app being declared, and so constructed, first.
    RecordingWindowOps ops{app.windows, app.main_thread};
    std::vector<std::string> ran;

    // A null runtime is passed on to FakeApp; the threading test passes a ManualRuntime so
    // blocking work waits until run_all.
    explicit BridgeHarness(TaskRuntime* runtime = nullptr) : app(runtime) {
        // Each stub logs its name and answers {"ok": name}, so a test sees both whether a call
        // reached the table and what came back.
        for (const char* name : {"get_settings", "take_screenshot", "stop_recording",
                                 "region_selected", "start_buffer", "take_settings_notice"}) {
            table.add(name, [this, name](AppHandle&, const CommandArgs&) -> Result<Json> {
                ran.push_back(name);
                return Json{{"ok", name}};
            });
        }
        // Always fails with no_api_key, giving the error path whose text "no API key set" the
        // first test checks.
        table.add("get_post", [](AppHandle&, const CommandArgs&) -> Result<Json> {
            return AppError::no_api_key();
        });
    }

    // The default URI is the page the router serves; if the callback never ran, the EXPECT fails
    // and an empty reply is returned so the test goes on.
    BridgeReply send(std::string_view window, Json message,
                     std::string_view uri = "zorvo://localhost/index.html") {
        std::optional<BridgeReply> got;
        handle_bridge_message(app.handle(), table, ops, window, uri, dump_compact(message),
                              [&](BridgeReply r) { got = std::move(r); });
        EXPECT_TRUE(got.has_value());
        return got.value_or(BridgeReply{});
    }
    BridgeReply invoke(std::string_view window, const char* name) {
        return send(window, Json{{"kind", "invoke"}, {"name", name}, {"args", Json::object()}});
    }
};

// A success carries the command's result as compact JSON; a failure carries the error's text, and
// an unknown name gets "Command <name> not found".
TEST(Bridge, InvokeAnswersWithTheResultOrTheErrorText) {
    BridgeHarness h;
    BridgeReply ok = h.invoke("main", "get_settings");
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.json, "{\"ok\":\"get_settings\"}");
    BridgeReply failed = h.invoke("main", "get_post");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.message, "no API key set");
    BridgeReply unknown = h.invoke("main", "nope");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.message, "Command nope not found");
}

// Each case pairs a window with a command; a refused call must never reach a stub and must answer
// with not_allowed_text. A window name the router does not know is allowed nothing.
TEST(Bridge, EachWindowCallsOnlyItsOwnCommands) {
    BridgeHarness h;
    struct Case {
        const char* window;
        const char* command;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"main", "take_screenshot", true},
        {"main", "region_selected", false},
        {"main", "start_buffer", false},
        {"hud", "stop_recording", true},
        {"hud", "take_screenshot", false},
        {"hud", "get_settings", false},
        {"main", "take_settings_notice", true},
        {"hud", "take_settings_notice", false},
        {"region-overlay", "region_selected", true},
        {"region-overlay", "get_settings", false},
        {"capture-preview", "get_settings", false},
        {"elsewhere", "get_settings", false},
    };
    for (const auto& c : cases) {
        // Cleared per case so the size check counts only this call.
        h.ran.clear();
        BridgeReply reply = h.invoke(c.window, c.command);
        EXPECT_EQ(reply.ok, c.allowed) << c.window << " " << c.command;
        EXPECT_EQ(h.ran.size(), c.allowed ? 1u : 0u) << c.window << " " << c.command;
        if (!c.allowed) {
            EXPECT_EQ(reply.message, not_allowed_text(c.window, c.command));
        }
    }
}

// Other schemes, an empty URI, another host of the app's scheme and the asset scheme are all
// refused before any command runs.
TEST(Bridge, MessagesFromPagesWeDoNotServeAreRefused) {
    BridgeHarness h;
    for (const char* uri : {"https://example.com/", "file:///home/me/x.html", "",
                            "zorvo://other/index.html", "zorvo-asset://localhost/%2Ftmp%2Fx"}) {
        h.ran.clear();
        BridgeReply reply = h.send("main", Json{{"kind", "invoke"}, {"name", "get_settings"}}, uri);
        EXPECT_FALSE(reply.ok) << uri;
        EXPECT_TRUE(h.ran.empty()) << uri;
    }
}

// A non-object message, a kind that is not a string, and args that are not an object are each
// refused without running a command.
TEST(Bridge, MalformedMessagesAreRefused) {
    BridgeHarness h;
    EXPECT_FALSE(h.send("main", Json::array()).ok);
    EXPECT_FALSE(h.send("main", Json{{"kind", 3}}).ok);
    EXPECT_FALSE(
        h.send("main", Json{{"kind", "invoke"}, {"name", "get_settings"}, {"args", "x"}}).ok);
    EXPECT_TRUE(h.ran.empty());
}

// Allowed operations depend on the window: minimize only for main, hide for capture-preview; calls
// holds only the two accepted ones, so refusals never reach ops.
TEST(Bridge, WindowOperationsFollowTheWindow) {
    BridgeHarness h;
    EXPECT_TRUE(h.send("main", Json{{"kind", "window"}, {"op", "minimize"}}).ok);
    EXPECT_TRUE(h.send("capture-preview", Json{{"kind", "window"}, {"op", "hide"}}).ok);
    EXPECT_FALSE(h.send("capture-preview", Json{{"kind", "window"}, {"op", "minimize"}}).ok);
    EXPECT_FALSE(h.send("hud", Json{{"kind", "window"}, {"op", "startDragging"}}).ok);
    EXPECT_FALSE(h.send("main", Json{{"kind", "window"}, {"op", "close"}}).ok);
    EXPECT_EQ(h.ops.calls, (std::vector<std::string>{"main minimize", "capture-preview hide"}));
}

// The title bar's Close hides the main window; while the buffer runs the HUD takes its place.
TEST(Bridge, MainPageHidingItsWindowShowsTheHudWhileBuffering) {
    BridgeHarness h;
    h.app.window(kMainWindow).visible = true;
    h.app.state.buffer.running->store(true);
    EXPECT_TRUE(h.send("main", Json{{"kind", "window"}, {"op", "hide"}}).ok);
    // Visibility is read after pump, so any work the hide queued on the main thread has run.
    h.app.main_thread.pump();
    EXPECT_EQ(h.app.window(kMainWindow).visible.value(), false);
    EXPECT_EQ(h.app.window(kHudWindow).visible.value(), true);
}

// Only http, https, mailto and tel are opened, matched without regard to case; an empty host, a
// space, file, javascript and the app's own scheme are refused.
TEST(Bridge, OpenUrlOnlyForWebMailAndPhoneAddresses) {
    BridgeHarness h;
    const std::vector<std::pair<const char*, bool>> cases = {
        {"https://tavix.example/p/1", true},
        {"http://example.com", true},
        {"mailto:hi@example.com", true},
        {"tel:+4912345", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https://a b", false},
        {"HTTPS://EXAMPLE.COM", true},
        {"zorvo://localhost/index.html", false},
    };
    for (const auto& [url, allowed] : cases) {
        BridgeReply reply = h.send("main", Json{{"kind", "openUrl"}, {"url", url}});
        EXPECT_EQ(reply.ok, allowed) << url;
        if (!allowed) {
            EXPECT_EQ(reply.message, std::string("Not allowed to open url ") + url);
        }
    }
    // The five accepted URLs above each open once; refused ones never reach the opener.
    EXPECT_EQ(h.app.opener.calls.size(), 5u);
    // The HUD may not open even an accepted URL.
    EXPECT_FALSE(h.send("hud", Json{{"kind", "openUrl"}, {"url", "https://x.example"}}).ok);
}

// A list holding one path outside the scope is refused whole, so the only drag logged is the
// first, single-file one.
TEST(Bridge, DragOutOnlyWithFilesInsideTheScope) {
    BridgeHarness h;
    auto media = h.app.temp / "Videos" / "Zorvo";
    std::filesystem::create_directories(media);
    std::ofstream(media / "a.mp4") << "x";
    EXPECT_TRUE(
        h.send("main", Json{{"kind", "dragOut"}, {"paths", {(media / "a.mp4").string()}}}).ok);
    BridgeReply outside = h.send(
        "main", Json{{"kind", "dragOut"}, {"paths", {(media / "a.mp4").string(), "/etc/passwd"}}});
    EXPECT_FALSE(outside.ok);
    EXPECT_EQ(h.ops.calls, std::vector<std::string>{"main drag 1"});
}

TEST(Bridge, DragOutOfANameThatIsNotUtf8TakesThatFile) {
    BridgeHarness h;
    auto media = h.app.temp / "Videos" / "Zorvo";
    std::filesystem::create_directories(media);
    // The two names differ in a single byte that is not valid UTF-8 alone, so the router must map
    // the page's name back to the exact file, not to a near match.
    const auto odd = media / "caf\xE9.png";
    std::ofstream(odd) << "x";
    std::ofstream(media / "caf\xE8.png") << "x";
    ASSERT_TRUE(h.send("main", Json{{"kind", "dragOut"}, {"paths", {page_path(odd.native())}}}).ok);
    EXPECT_EQ(h.ops.dragged, std::vector<std::string>{odd.native()});
}

// The picture goes to the clipboard as the file's own bytes, under its media type; only the main
// page copies, only pictures, and only files inside the scope.
TEST(Bridge, CopyPictureOffersTheFilesBytesUnderItsType) {
    BridgeHarness h;
    auto media = h.app.temp / "Videos" / "Zorvo";
    std::filesystem::create_directories(media);
    std::ofstream(media / "shot.png") << "png bytes";
    std::ofstream(media / "Shot.JPG") << "jpeg bytes";
    std::ofstream(media / "clip.mp4") << "video";
    auto copy = [](const std::filesystem::path& path) {
        return Json{{"kind", "copyPicture"}, {"path", page_path(path.native())}};
    };
    EXPECT_TRUE(h.send("main", copy(media / "shot.png")).ok);
    // The media type follows the extension regardless of case, so Shot.JPG is offered as
    // image/jpeg.
    EXPECT_TRUE(h.send("main", copy(media / "Shot.JPG")).ok);
    EXPECT_EQ(h.ops.offered,
              (std::vector<std::string>{"image/png png bytes", "image/jpeg jpeg bytes"}));

    struct Refused {
        const char* window;
        Json message;
    };
    // Refused: a video, a missing file, a file outside the scope, a message with no path, and the
    // same picture asked for by the HUD or the preview.
    for (const Refused& c :
         {Refused{"main", copy(media / "clip.mp4")}, Refused{"main", copy(media / "gone.png")},
          Refused{"main", copy("/etc/passwd")}, Refused{"main", Json{{"kind", "copyPicture"}}},
          Refused{"hud", copy(media / "shot.png")},
          Refused{"capture-preview", copy(media / "shot.png")}}) {
        EXPECT_FALSE(h.send(c.window, c.message).ok) << c.window << " " << dump_compact(c.message);
    }
    EXPECT_EQ(h.ops.offered.size(), 2u);
}

// The path goes to the clipboard as the bytes of the file it names, whatever form the page holds it
// in; only the main page copies, and only files inside the scope.
TEST(Bridge, CopyPathOffersThePathOfTheFileThePageNamed) {
    BridgeHarness h;
    auto media = h.app.temp / "Videos" / "Zorvo";
    std::filesystem::create_directories(media / "caf\xE9");
    std::ofstream(media / "caf\xE9" / "clip.mp4") << "video";
    std::ofstream(media / "clip.mp4") << "video";
    auto copy = [](const std::filesystem::path& path) {
        return Json{{"kind", "copyPath"}, {"path", page_path(path.native())}};
    };
    EXPECT_TRUE(h.send("main", copy(media / "caf\xE9" / "clip.mp4")).ok);
    EXPECT_TRUE(h.send("main", copy(media / "clip.mp4")).ok);
    // The offered paths are the canonical forms of the named files, including the one in a folder
    // whose name is not valid UTF-8.
    EXPECT_EQ(h.ops.offered_paths,
              (std::vector<std::string>{std::filesystem::canonical(media / "caf\xE9" / "clip.mp4"),
                                        std::filesystem::canonical(media / "clip.mp4")}));

    struct Refused {
        const char* window;
        Json message;
    };
    // Besides the cases of the picture test, a hand-written page path is refused as well.
    for (const Refused& c :
         {Refused{"main", copy(media / "gone.mp4")}, Refused{"main", copy("/etc/passwd")},
          Refused{"main", Json{{"kind", "copyPath"}, {"path", "bytes:/v/%E"}}},
          Refused{"main", Json{{"kind", "copyPath"}}}, Refused{"hud", copy(media / "clip.mp4")},
          Refused{"capture-preview", copy(media / "clip.mp4")}}) {
        EXPECT_FALSE(h.send(c.window, c.message).ok) << c.window << " " << dump_compact(c.message);
    }
    EXPECT_EQ(h.ops.offered_paths.size(), 2u);
}

// A copyPicture message naming the path in the form the page holds it in.
Json copy_message(const fs::path& path) {
    return Json{{"kind", "copyPicture"}, {"path", page_path(path.native())}};
}

// The copies whose bytes hold any of the program's private files.
size_t private_copies(const RecordingWindowOps& ops) {
    // Counts offers whose bytes contain the private files' marker; the hard-link test expects
    // zero.
    size_t count = 0;
    for (const std::string& offered : ops.offered) {
        if (offered.find(PrivateFiles::kPrivateMarker) != std::string::npos) ++count;
    }
    return count;
}

// Another process of the user turns the page's picture into a link to the wrapping key and back
// while the page copies it: what reaches the clipboard is the picture or nothing. Counted by
// what is not the picture whole: a read cut to the picture's size can hold a piece of the key
// too short to show the key's whole marker.
TEST(Bridge, CopyPictureOfANameSwappedWithALinkToThePrivateKeyNeverCopiesTheKey) {
    BridgeHarness h;
    PrivateFiles own(h.app.temp.path());
    const std::string picture = "PNG picture";
    testing::SwappedName swapped(own.captures() / "cur.png", picture, own.wrap_key());
    swapped.start();
    // Enough calls to land in every phase of the swap; the deadline only bounds a loaded machine.
    constexpr int kCalls = 3000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int calls = 0, accepted = 0;
    // Stops at kCalls or at the deadline, whichever comes first; calls keeps the count actually
    // made for the failure message.
    for (; calls < kCalls && std::chrono::steady_clock::now() < deadline; ++calls) {
        if (h.send("main", copy_message(swapped.name())).ok) ++accepted;
    }
    swapped.stop();
    // Counts every offer that is not exactly the picture, so a truncated read holding only part of
    // the key fails the test too.
    const auto others = std::count_if(
        h.ops.offered.begin(), h.ops.offered.end(),
        [&](const std::string& offered) { return offered != "image/png " + picture; });
    EXPECT_EQ(others, 0) << "of " << accepted << " copies accepted in " << calls << " calls over "
                         << swapped.swaps() << " swaps";
    // At least one copy must succeed, so the test cannot pass just by refusing every call.
    EXPECT_GT(accepted, 0);
}

// A hard link in the capture folder to any of the program's private files passes every check of
// its name; the file itself is neither copied nor dragged out.
TEST(Bridge, CopyPictureAndDragOutRefuseAHardLinkToAPrivateFile) {
    BridgeHarness h;
    PrivateFiles own(h.app.temp.path());
    for (const fs::path& link : own.hard_links_in(own.captures(), ".png")) {
        for (const Json& message :
             {copy_message(link), Json{{"kind", "dragOut"}, {"paths", {link.string()}}}}) {
            BridgeReply reply = h.send("main", message);
            EXPECT_FALSE(reply.ok) << dump_compact(message);
            // The refusal names the link's own path, so the user is told which file was refused.
            EXPECT_NE(reply.message.find(link.string()), std::string::npos) << reply.message;
        }
    }
    EXPECT_EQ(private_copies(h.ops), 0u);
    EXPECT_TRUE(h.ops.dragged.empty());
}

// The page's thread (WebKit's main thread) never waits for the file: it is read on the blocking
// pool, and only the bytes go back to the main thread for the clipboard.
TEST(Bridge, CopyPictureReadsOffThePagesThreadAndOffersOnIt) {
    testing::ManualRuntime runtime;
    BridgeHarness h(&runtime);
    PrivateFiles own(h.app.temp.path());
    std::ofstream(own.captures() / "shot.png") << "png bytes";
    std::optional<BridgeReply> got;
    handle_bridge_message(h.app.handle(), h.table, h.ops, "main", "zorvo://localhost/index.html",
                          dump_compact(copy_message(own.captures() / "shot.png")),
                          [&](BridgeReply r) { got = std::move(r); });
    // No answer yet: the read waits on the runtime, so the page's thread is not blocked.
    EXPECT_FALSE(got.has_value()) << "answered on the page's thread";
    EXPECT_TRUE(h.ops.offered.empty());
    // The one pending task is the file read.
    ASSERT_EQ(runtime.pending(), 1u);
    // run_all on a separate thread puts the read off the main thread, which the offer check below
    // relies on.
    std::thread([&] { runtime.run_all(); }).join();
    // After the read only its bytes exist; the offer waits for the main thread.
    EXPECT_TRUE(h.ops.offered.empty()) << "offered off the main thread";
    // Pumping runs the offer and then the reply on the main thread.
    h.app.main_thread.pump();
    EXPECT_EQ(h.ops.offered, std::vector<std::string>{"image/png png bytes"});
    EXPECT_EQ(h.ops.offered_on_main_thread, std::vector<bool>{true});
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->ok) << got->message;
}

// A picture past the limit is refused in the program's words before any of it is read.
TEST(Bridge, CopyPictureRefusesAPictureLargerThanTheLimit) {
    BridgeHarness h;
    PrivateFiles own(h.app.temp.path());
    const fs::path huge = own.captures() / "huge.png";
    std::ofstream(huge).close();
    // Sparse: as large as announced, without the disk space.
    fs::resize_file(huge, kMaxCopiedPictureBytes + 1);
    BridgeReply reply = h.send("main", copy_message(huge));
    EXPECT_FALSE(reply.ok);
    // The refusal names the file and the limit in the program's words.
    EXPECT_EQ(reply.message,
              "Cannot copy " + huge.string() + ": pictures larger than 256 MiB cannot be copied");
    EXPECT_TRUE(h.ops.offered.empty());
}

// With the real command table, set_hotkey_capture answers null to the main window and is refused
// for the HUD.
TEST(Bridge, RealCommandTableAnswersTheShellsOwnCommand) {
    BridgeHarness h;
    h.table = build_command_table();
    BridgeReply reply = h.send(
        "main",
        Json{{"kind", "invoke"}, {"name", "set_hotkey_capture"}, {"args", {{"active", true}}}});
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, "null");
    EXPECT_FALSE(h.send("hud", Json{{"kind", "invoke"},
                                    {"name", "set_hotkey_capture"},
                                    {"args", {{"active", false}}}})
                     .ok);
}

}  // namespace
}  // namespace zorvo
