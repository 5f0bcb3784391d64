// Calls to a server that answers too slowly, or not at all, end within the client's limits (made
// short here) with an error that says what happened and, for a call that may change something,
// whether it may have gone through. A server that drips its answer a byte at a time holds its
// caller no longer than one that sends nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "http/curl_http_client.h"
#include "http/text_body.h"
#include "support/case_names.h"
#include "support/loopback_http_server.h"

namespace zorvo {
namespace {

using namespace std::chrono_literals;
using testing::CannedAnswer;
using testing::kOpenEndedHead;
using testing::LoopbackHttpServer;
using testing::Pace;

struct StallCase {
    std::string name;
    std::string method;
    uint64_t body_bytes;
    Pace pace;
    // The client's stall window and its limit on the whole call; the limit is only a guard where
    // the case is about the stall.
    std::chrono::seconds window;
    std::chrono::seconds total;
    std::string words;
};

void PrintTo(const StallCase& c, std::ostream* out) {
    *out << c.name;
}

class StalledCallTest : public testing::LoopbackHttpTest,
                        public ::testing::WithParamInterface<StallCase> {};

TEST_P(StalledCallTest, EndsWithTheStallsWords) {
    const StallCase& c = GetParam();
    LoopbackHttpServer server{{{"/call", CannedAnswer{"", {}, {}, {}, c.pace}}}};
    HttpClientOptions options;
    options.allow_loopback_http = true;
    options.low_speed_window = c.window;
    options.total_timeout = c.total;
    std::shared_ptr<RequestBody> body;
    if (c.body_bytes > 0) body = std::make_shared<TextBody>(std::string(c.body_bytes, 'b'));
    auto answer = make_curl_http_client(options)->send(
        HttpRequest{c.method, server.origin() + "/call", {}, body});
    ASSERT_FALSE(answer) << answer->status << " " << answer->body.size() << " bytes";
    EXPECT_EQ(answer.error().text(), c.words);
}

// The head of an answer that says its body is long, and sends none of it.
const std::string kHeadOfALongBody =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n";
const std::string kMayHaveGoneThrough = "; the request may have gone through";
// Far more than the loopback buffers hold, so that a server that reads nothing stops it going out.
constexpr uint64_t kLargeBody = 64 << 20;
constexpr uint64_t kSmallBody = 40;

const Pace kSilent{};
const Pace kByteASecondAfterTheHead{kOpenEndedHead, {}, 1, 1s};
// A couple of bytes a second, as a trickle comes over a slow line: each second moves more than a
// byte, but nothing like a working link.
const Pace kDripAfterTheHead{kOpenEndedHead, {}, 2, 1s};
const Pace kHeadAByteASecond{{}, kOpenEndedHead, 1, 1s};
const Pace kHeadThenNothing{kHeadOfALongBody, {}, 0};
// 2 KiB every 4 s: each burst is more than 1 KiB in its second, the average half that.
const Pace kBurstsNowAndThen{kOpenEndedHead, {}, 2048, 4s};
// Far above any stall limit, without end.
const Pace kEndless{kOpenEndedHead, {}, 16 << 10, 100ms};

INSTANTIATE_TEST_SUITE_P(
    Table, StalledCallTest,
    ::testing::Values(
        StallCase{"silent GET", "GET", 0, kSilent, 2s, 20s, "the server did not answer within 2 s"},
        StallCase{
            "silent PATCH", "PATCH", kSmallBody, kSilent, 2s, 20s,
            "the server did not answer within 2 s after everything was sent" + kMayHaveGoneThrough},
        StallCase{"a byte a second after the head", "GET", 0, kByteASecondAfterTheHead, 2s, 20s,
                  "the server answered too slowly: under 1 KiB/s for the last 2 s"},
        StallCase{"a drip after the head, GET", "GET", 0, kDripAfterTheHead, 2s, 20s,
                  "the server answered too slowly: under 1 KiB/s for the last 2 s"},
        StallCase{
            "a drip after the head, DELETE", "DELETE", kSmallBody, kDripAfterTheHead, 2s, 20s,
            "the server answered too slowly: under 1 KiB/s for the last 2 s" + kMayHaveGoneThrough},
        StallCase{"the head a byte a second", "GET", 0, kHeadAByteASecond, 2s, 20s,
                  "the server did not answer within 2 s"},
        StallCase{"the head and nothing more", "GET", 0, kHeadThenNothing, 2s, 20s,
                  "the server answered too slowly: under 1 KiB/s for the last 2 s"},
        StallCase{"bursts now and then", "GET", 0, kBurstsNowAndThen, 6s, 20s,
                  "the server answered too slowly: under 1 KiB/s for the last 6 s"},
        StallCase{"a server that reads nothing of the body", "POST", kLargeBody, kSilent, 2s, 20s,
                  "the request went out too slowly: under 1 KiB/s for the last 2 s; the request "
                  "did not go through"},
        StallCase{"an endless answer, GET", "GET", 0, kEndless, 60s, 2s,
                  "the server answered too slowly: its answer was not complete after 2 s"},
        StallCase{"an endless answer, PATCH", "PATCH", kSmallBody, kEndless, 60s, 2s,
                  "the server answered too slowly: its answer was not complete after 2 s" +
                      kMayHaveGoneThrough}),
    [](const ::testing::TestParamInfo<StallCase>& info) {
        return testing::case_name(info.param.name);
    });

}  // namespace
}  // namespace zorvo
