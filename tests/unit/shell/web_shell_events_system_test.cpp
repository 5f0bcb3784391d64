// Events from the native side to the pages, through the web shell in this process on a private
// X server: every payload arrives as it was written, and events with new payloads leave nothing
// behind in the web process.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "web_shell_fixture.h"

namespace zorvo {
namespace {

using testing::anonymous_kib;
using testing::DesktopSession;
using testing::page_value;
using testing::pump;
using testing::web_process;

constexpr const char* kEvent = "shell-test-event";

class WebShellEvents : public testing::WebShellPages {
  protected:
    void SetUp() override {
        WebShellPages::SetUp();
        if (HasFatalFailure()) return;
        // The test's own listener keeps the last payload of its event as JSON text.
        ASSERT_EQ(page_value(main_view, "window.__zorvoNative.listen('" + std::string(kEvent) +
                                            "', (p) => { window.__lastEvent = JSON.stringify(p); "
                                            "}) && true"),
                  "true");
    }

    // Sends the event to the main page and waits until the page has it; the text the page
    // made of the payload, or none.
    std::optional<std::string> deliver(const std::string& payload_json) {
        if (!shell->emit_to("main", kEvent, payload_json)) return std::nullopt;
        std::optional<std::string> seen;
        DesktopSession::wait_for([&] {
            pump();
            auto last = page_value(main_view, "window.__lastEvent ?? null");
            if (!last || *last == "null") return false;
            auto text = parse_json(*last);
            if (!text || !text->value.is_string()) return false;
            seen = text->value.get<std::string>();
            return true;
        });
        (void)page_value(main_view, "window.__lastEvent = undefined");
        return seen;
    }
};

TEST_F(WebShellEvents, EveryPayloadArrivesAsItWasWritten) {
    const std::vector<std::string> payloads = {
        "null",
        "true",
        "\"text\"",
        "[1,2.5,-3,\"a\"]",
        R"({"path":"/home/someone/Videos/Zorvo/Screenshot 2026-12-16 at 01.02.03.png"})",
        // Quotes, backslashes, a line separator (a line break in older JavaScript text), a
        // script's end tag, letters outside ASCII and an emoji.
        R"({"message":"say \"hi\" \\ back\u2028next </script> Grüße 😀"})",
        R"({"z":1,"a":{"nested":[null,{"k":"v"}]},"m":"last"})",
    };
    for (const std::string& payload : payloads) {
        std::optional<std::string> seen = deliver(payload);
        ASSERT_TRUE(seen) << payload << " never arrived";
        auto written = parse_json(payload);
        auto read = parse_json(*seen);
        ASSERT_TRUE(written && read) << payload << " arrived as " << *seen;
        EXPECT_EQ(dump_compact(read->value), dump_compact(written->value)) << payload;
    }
}

// The name and payload reach the page as strings: bytes that are not UTF-8, or a NUL, cannot
// cross, and the event is refused rather than lost on the way as if it had been sent.
TEST_F(WebShellEvents, EventsThatCannotCrossAsTextAreRefused) {
    const std::string nul_name = std::string(kEvent) + std::string(1, '\0') + "x";
    struct Case {
        std::string event;
        std::string payload;
    };
    const std::vector<Case> refused = {
        {kEvent, "\"\xff\xfe\""},
        {kEvent, "\"caf\xc3\""},
        {"shell-test-\xc0\xaf"
         "event",
         "1"},
        {nul_name, "1"},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(shell->emit_to("main", c.event, c.payload)) << c.payload;
        EXPECT_FALSE(shell->emit_all(c.event, c.payload)) << c.payload;
    }
    // The page still hears the events that can cross.
    EXPECT_EQ(deliver(R"("after")"), R"("after")");
}

TEST_F(WebShellEvents, EventsWithNewPayloadsLeaveNothingInTheWebProcess) {
    std::optional<pid_t> web = web_process();
    ASSERT_TRUE(web) << "no web process among this process's children";
    auto payload = [](int n) {
        Json value = Json::object();
        value["path"] = "/home/someone/Videos/Zorvo/Screenshot " + std::to_string(n) + ".png";
        value["status"] = "saved";
        value["url"] = nullptr;
        return dump_compact(value);
    };
    // Each event as a screenshot's: its own payload, to the four pages. The first ones warm the
    // page and the engine up.
    auto send = [&](int from, int to) {
        for (int n = from; n < to; ++n) {
            ASSERT_TRUE(shell->emit_all(kEvent, payload(n)));
            // One at a time, as a program's events come.
            pump();
            ASSERT_TRUE(page_value(main_view, "1"));
        }
        ASSERT_EQ(deliver(payload(to)), payload(to));
    };
    send(0, 300);
    long before = anonymous_kib(*web);
    send(301, 2300);
    long after = anonymous_kib(*web);
    ASSERT_GT(before, 0);
    // Code kept for each event, a few KiB, came to 8-10 MiB over these events; without it the
    // process moves by 2 MiB at most.
    EXPECT_LT(after - before, 4 * 1024)
        << "the web process went from " << before << " to " << after << " KiB over 2000 events";
}

}  // namespace
}  // namespace zorvo
