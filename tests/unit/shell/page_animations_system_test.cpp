// The pages' animations against the web process's memory, through the web shell in this process
// on a private X server: what an animation played on is let go of once it is gone from the page.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/json.h"
#include "web_shell_fixture.h"

namespace zorvo {
namespace {

using testing::DesktopSession;
using testing::page_value;

class PageAnimations : public testing::WebShellPages {};

// The capture toast comes in and goes out animated. Toasts shown and dismissed one after another
// must each leave the page with their elements: the engine collects them once nothing holds them.
// Each toast's element is watched through a FinalizationRegistry the test puts in the page. The
// engine kept every animation the animation library had canceled, and with it the element it
// played on and the component around it: none of the toasts was ever collected.
TEST_F(PageAnimations, DismissedToastsLetGoOfTheirElements) {
    WebKitWebView* toast = view_of("capture-preview");
    ASSERT_NE(toast, nullptr);
    ASSERT_TRUE(page_ready(toast)) << "the toast's page never became ready";
    ASSERT_EQ(page_value(toast,
                         "(window.__gone = 0, window.__watch = new FinalizationRegistry(() => { "
                         "window.__gone += 1; })) && true"),
              "true");
    Json payload = Json::object();
    payload["path"] = ZORVO_SOURCE_DIR "/tests/fixtures/pages/icon.png";
    payload["status"] = "saved";
    payload["url"] = nullptr;

    constexpr int kToasts = 8;
    for (int shown = 0; shown < kToasts; ++shown) {
        // As a capture does: the window shows and the page hears of the capture. The page
        // registers its listener once it has drawn, which may come after it loaded: an event
        // before then is not heard, and is sent again while no toast is there.
        shell->find("capture-preview")->show();
        auto next_send = std::chrono::steady_clock::now();
        std::string state;
        ASSERT_TRUE(DesktopSession::wait_for(
            [&] {
                state = page_value(toast,
                                   "!document.querySelector('button') ? 'none' : "
                                   "getComputedStyle(document.querySelector('button')).opacity")
                            .value_or("");
                if (state == "\"1\"") return true;
                if (state == "\"none\"" && std::chrono::steady_clock::now() >= next_send) {
                    EXPECT_TRUE(shell->emit_to("capture-preview", "capture-preview",
                                               dump_compact(payload)));
                    next_send += std::chrono::seconds(3);
                }
                return false;
            },
            std::chrono::seconds(60)))
            << "toast " << shown + 1 << " never came in (its opacity: " << state << ")";
        ASSERT_EQ(page_value(toast,
                             "(window.__watch.register(document.querySelector('button'), "
                             "0), document.querySelector('button').click(), true)"),
                  "true");
        ASSERT_TRUE(DesktopSession::wait_for(
            [&] { return page_value(toast, "!document.querySelector('button')") == "true"; },
            std::chrono::seconds(30)))
            << "toast " << shown + 1 << " never went";
    }

    // The page's engine collects in full (the web process's library), and the registry's
    // callbacks run after it.
    std::string gone;
    bool let_go = DesktopSession::wait_for(
        [&] {
            gone =
                page_value(toast, "(window.__zorvoCollectGarbage?.(), window.__gone)").value_or("");
            return gone == std::to_string(kToasts) || gone == std::to_string(kToasts - 1);
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(let_go) << gone << " of " << kToasts << " dismissed toasts were collected";
}

// The main page's notice after a save comes in animated; once it stands, nothing in it may keep
// animating while it shows. react-hot-toast's own icon kept a spinning ring under the check mark
// for as long as the notice was there, hidden by the mark, and the web process painted the window
// for it every frame: the most CPU a screenshot cost while the main window was open.
TEST_F(PageAnimations, StandingNoticeKeepsNothingAnimating) {
    // The animations still running in the notice area, or -1 while no notice shows.
    const std::string running =
        "(() => { const area = document.querySelector('[data-rht-toaster]'); "
        "if (!area || !area.textContent.includes('Saved')) return -1; "
        "return document.getAnimations().filter((a) => a.playState === 'running' && "
        "a.effect && area.contains(a.effect.target)).length; })()";
    // The page listens once it has drawn: the event is sent again while no notice shows.
    auto next_send = std::chrono::steady_clock::now();
    std::string state;
    bool stands = DesktopSession::wait_for(
        [&] {
            state = page_value(main_view, running).value_or("");
            if (state == "0") return true;
            if (state == "-1" && std::chrono::steady_clock::now() >= next_send) {
                EXPECT_TRUE(shell->emit_to("main", "local-saved", R"({"path":null})"));
                next_send += std::chrono::seconds(3);
            }
            return false;
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(stands) << "the notice never stood still (animations running: " << state << ")";
}

}  // namespace
}  // namespace zorvo
