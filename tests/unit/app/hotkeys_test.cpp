/*
 * Tests hotkey registration, key presses and hotkey capture through a FakeApp whose shortcut
 * service records grabbed keys, can mark keys as taken, and lets a test press them. HotkeyHarness
 * sends every press to on_hotkey and reads back the "hotkey-fired" events, whose payloads are
 * JSON-quoted action names. Settings are saved before register_hotkeys is called, so that
 * registration reads them. While capture is on, the key map is empty and re-registration is held
 * until capture ends. Registrations from worker threads wait for the main thread, so the
 * concurrency test pumps it until both workers finish.
 */
#include "app/hotkeys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/settings_file.h"
#include "commands/all_commands.h"
#include "support/fake_app.h"

namespace zorvo {
namespace {

using testing::FakeApp;
using testing::SentEvent;

// Each harness owns its own FakeApp, so no settings, grabs or events carry over between tests.
struct HotkeyHarness {
    FakeApp app;
    HotkeyHarness() {
        // The handler captures this, so the harness has to stay where it was built for as long as
        // keys can be pressed.
        app.shortcuts.set_handler([this](const Accelerator& shortcut, bool pressed) {
            on_hotkey(app.handle(), shortcut, pressed);
        });
    }
    void save(const Hotkeys& hotkeys) {
        Settings settings;
        settings.hotkeys = hotkeys;
        ASSERT_TRUE(save_settings(app.handle(), settings));
    }
    // Only events named "hotkey-fired" count. Their payloads keep the JSON quotes, for example
    // "\"screenshot\"".
    std::vector<std::string> fired() {
        std::vector<std::string> out;
        for (const SentEvent& e : app.events.events()) {
            if (e.name == "hotkey-fired") out.push_back(e.payload);
        }
        return out;
    }
};

TEST(RegisterHotkeys, DefaultKeysFireTheirActions) {
    HotkeyHarness h;
    register_hotkeys(h.app.handle());
    // The defaults tie F7, F8, F9, F6 and F10 to screenshot, save_clip, record, region_screenshot
    // and record_area. The expected list follows the order of the presses.
    for (const char* key : {"F7", "F8", "F9", "F6", "F10"}) h.app.shortcuts.press(key);
    EXPECT_EQ(h.fired(), (std::vector<std::string>{"\"screenshot\"", "\"save_clip\"", "\"record\"",
                                                   "\"region_screenshot\"", "\"record_area\""}));
    EXPECT_EQ(h.app.events.events().front().window, "");  // to every window
}

TEST(RegisterHotkeys, OtherSpellingOfTheSameKeysFires) {
    HotkeyHarness h;
    Hotkeys keys;
    // Mixed case and the short "ctrl" spelling must reduce to the same canonical form as the
    // pressed "Control+Shift+S", or the press would fire nothing.
    keys.screenshot = "ctrl+SHIFT+s";
    h.save(keys);
    register_hotkeys(h.app.handle());
    h.app.shortcuts.press("Control+Shift+S");
    EXPECT_EQ(h.fired(), std::vector<std::string>{"\"screenshot\""});
}

TEST(RegisterHotkeys, EarlierActionKeepsASharedKey) {
    HotkeyHarness h;
    Hotkeys keys;
    // Both actions ask for F9. The earlier action, screenshot, keeps it, record ends up with no
    // canonical key, and one press fires exactly one action.
    keys.screenshot = "F9";
    keys.record = "F9";
    h.save(keys);
    register_hotkeys(h.app.handle());
    h.app.shortcuts.press("F9");
    EXPECT_EQ(h.fired(), std::vector<std::string>{"\"screenshot\""});
    EXPECT_TRUE(h.app.hotkeys.canonical_for("record").empty());
}

TEST(RegisterHotkeys, UnreadableOrTakenKeysAreLeftOutAndTheRestWork) {
    HotkeyHarness h;
    Hotkeys keys;
    // "Nothing" is no key, so record_area cannot be registered and pressing its default F10 fires
    // nothing. The taken F8 also drops save_clip, and the map keeps only the other three.
    keys.record_area = "Control+Nothing";
    h.save(keys);
    h.app.shortcuts.taken.insert("F8");
    register_hotkeys(h.app.handle());
    auto entries = h.app.hotkeys.entries();
    EXPECT_EQ(entries, (std::map<std::string, std::string>{
                           {"F7", "screenshot"}, {"F9", "record"}, {"F6", "region_screenshot"}}));
    h.app.shortcuts.press("F10");
    EXPECT_TRUE(h.fired().empty());
}

TEST(OnHotkey, ReleaseFiresNothing) {
    HotkeyHarness h;
    register_hotkeys(h.app.handle());
    // The second argument false makes this a release rather than a press.
    h.app.shortcuts.press("F7", false);
    EXPECT_TRUE(h.fired().empty());
}

TEST(HotkeyCapture, SilencesEveryKeyUntilEnded) {
    HotkeyHarness h;
    register_hotkeys(h.app.handle());
    set_hotkey_capture(h.app.handle(), true);
    h.app.shortcuts.press("F7");
    EXPECT_TRUE(h.fired().empty());
    // During capture the map is emptied as well, not merely silenced.
    EXPECT_TRUE(h.app.hotkeys.entries().empty());
    set_hotkey_capture(h.app.handle(), false);
    h.app.shortcuts.press("F7");
    EXPECT_EQ(h.fired(), std::vector<std::string>{"\"screenshot\""});
}

TEST(HotkeyCapture, SettingsSavedMeanwhileDoNotReRegisterUntilCaptureEnds) {
    HotkeyHarness h;
    register_hotkeys(h.app.handle());
    set_hotkey_capture(h.app.handle(), true);
    Hotkeys keys;
    keys.screenshot = "Alt+S";
    h.save(keys);
    // Registration while capture is on does not grab Alt+S. Ending capture registers from the
    // saved settings, so Alt+S fires only afterwards.
    register_hotkeys(h.app.handle());  // what saving the settings does
    h.app.shortcuts.press("Alt+S");
    EXPECT_TRUE(h.fired().empty());
    set_hotkey_capture(h.app.handle(), false);
    h.app.shortcuts.press("Alt+S");
    EXPECT_EQ(h.fired(), std::vector<std::string>{"\"screenshot\""});
}

TEST(HotkeyCapture, CommandAnswersNullEvenWhenAKeyIsTaken) {
    HotkeyHarness h;
    h.app.shortcuts.taken.insert("F8");
    CommandTable table = build_command_table();
    std::vector<CommandAnswer> answers;
    auto call = [&](Json args) {
        return dispatch_command(h.app.handle(), table,
                                {"set_hotkey_capture", std::move(args), "main",
                                 [&](CommandAnswer a) { answers.push_back(a); }});
    };
    // With "active": false the command answers null, even though F8 cannot be grabbed. The call
    // without "active" is refused with an error that names the missing argument.
    ASSERT_TRUE(call(Json{{"active", false}}));
    ASSERT_TRUE(call(Json::object()));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0].ok);
    EXPECT_EQ(answers[0].json, "null");
    EXPECT_FALSE(answers[1].ok);
    EXPECT_NE(answers[1].json.find("active"), std::string::npos);
    // Ending capture re-registers four of the five defaults; F8 stays out because it is taken.
    EXPECT_EQ(h.app.hotkeys.entries().size(), 4u);
}

// Registrations from workers wait for the main thread; two of them at once must not leave a key
// grabbed without a map entry (or the reverse).
TEST(RegisterHotkeys, ConcurrentRegistrationsFromWorkersStayConsistent) {
    HotkeyHarness h;
    std::atomic<int> done{0};
    std::thread a([&] {
        set_hotkey_capture(h.app.handle(), true);
        set_hotkey_capture(h.app.handle(), false);
        ++done;
    });
    std::thread b([&] {
        register_hotkeys(h.app.handle());
        register_hotkeys(h.app.handle());
        ++done;
    });
    // The workers' registrations wait for the main thread. Without pumping here, neither worker
    // would finish and done would never reach 2.
    while (done.load() < 2) {
        h.app.main_thread.pump();
        std::this_thread::yield();
    }
    a.join();
    b.join();
    // One last pump runs any work queued after the workers' final step.
    h.app.main_thread.pump();
    std::vector<std::string> in_map;
    // The map is a std::map, so its keys come out sorted. The grabbed list is sorted too before
    // the two are compared.
    for (const auto& [canonical, action] : h.app.hotkeys.entries()) in_map.push_back(canonical);
    auto registered = h.app.shortcuts.registered;
    std::sort(registered.begin(), registered.end());
    EXPECT_EQ(in_map, registered);
    // Nothing is taken here, so all five defaults end up grabbed and mapped.
    EXPECT_EQ(in_map.size(), 5u);
}

}  // namespace
}  // namespace zorvo
