// The upload client's calls against a service on a failing line: however slowly it answers, each
// call lets its command go within the client's limits (made short here, the rest as the program
// has them) and tells the user what happened, and for a change whether it may have gone through.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "live_harness.h"
#include "support/case_names.h"
#include "support/loopback_http_server.h"
#include "upload/api_session.h"

namespace zorvo {
namespace {

using namespace std::chrono_literals;
using testing::CannedAnswer;
using testing::kOpenEndedHead;
using testing::LiveHarness;
using testing::LoopbackHttpServer;
using testing::Pace;

struct SlowCall {
    std::string name;
    // The command and its arguments, and the target it asks the service for.
    std::string command;
    Json args;
    std::string target;
    Pace pace;
    // The client's stall window and its limit on the whole call.
    std::chrono::seconds window;
    std::chrono::seconds total;
    std::string shown;
};

void PrintTo(const SlowCall& c, std::ostream* out) {
    *out << c.name;
}

class SlowServiceTest : public testing::LoopbackHttpTest,
                        public ::testing::WithParamInterface<SlowCall> {};

TEST_P(SlowServiceTest, TheCallEndsWithWhatHappened) {
    const SlowCall& c = GetParam();
    LoopbackHttpServer service{{{c.target, CannedAnswer{"", {}, {}, {}, c.pace}}}};
    HttpClientOptions options = api_http_options();
    options.low_speed_window = c.window;
    options.total_timeout = c.total;
    LiveHarness h(service.origin(), options);
    if (c.command != "save_key") install_api_session(h.handle, "k");
    EXPECT_EQ(h.failure_shown(c.command, c.args), c.shown);
}

// A couple of bytes a second after the head: more than a byte in each second, nothing like a link.
const Pace kDrip{kOpenEndedHead, {}, 2, 1s};
const Pace kEndless{kOpenEndedHead, {}, 16 << 10, 100ms};
const std::string kDripped = "the server answered too slowly: under 1 KiB/s for the last 2 s";

INSTANTIATE_TEST_SUITE_P(
    Table, SlowServiceTest,
    ::testing::Values(
        SlowCall{"sign in", "save_key", {{"key", "k"}}, "/users/@me", kDrip, 2s, 20s, kDripped},
        SlowCall{"gallery",
                 "list_gallery",
                 {{"force", true}},
                 "/uploads?limit=24",
                 kDrip,
                 2s,
                 20s,
                 kDripped},
        SlowCall{"post",
                 "get_post",
                 {{"code", "c1"}},
                 "/posts/c1",
                 Pace{},
                 2s,
                 20s,
                 "the server did not answer within 2 s"},
        SlowCall{"usage", "get_usage_history", Json::object(), "/usage-history", kEndless, 60s, 2s,
                 "the server answered too slowly: its answer was not complete after 2 s"},
        SlowCall{"edit",
                 "edit_upload",
                 {{"code", "c1"}, {"title", "New"}},
                 "/editUpload",
                 kDrip,
                 2s,
                 20s,
                 kDripped + "; the post edit may have gone through; check the post before "
                            "changing it again"},
        SlowCall{"deletion",
                 "delete_upload",
                 {{"filename", "a.png"}},
                 "/deleteUpload",
                 kEndless,
                 60s,
                 2s,
                 "the server answered too slowly: its answer was not complete after 2 s; the "
                 "deletion may have gone through; check the gallery before deleting it again"}),
    [](const ::testing::TestParamInfo<SlowCall>& info) {
        return testing::case_name(info.param.name);
    });

}  // namespace
}  // namespace zorvo
