// The libcurl client against a loopback server: which redirects it follows, what it sends after
// one, how it keeps an answer within the request's size, and which requests it sends again.
#include "http/curl_http_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/text_body.h"
#include "support/loopback_http_server.h"

namespace zorvo {
namespace {

using testing::kNoAnswer;
using testing::LoopbackHttpServer;

class CurlHttpClientTest : public testing::LoopbackHttpTest {
  protected:
    static HttpClientOptions loopback_options(int max_redirects) {
        HttpClientOptions options;
        options.allow_loopback_http = true;
        options.max_redirects = max_redirects;
        return options;
    }

    LoopbackHttpServer server{{
        {"/start", {"302 Found", "Location: /middle", {}}},
        {"/middle", {"301 Moved Permanently", "Location: /end", {}}},
        {"/end", {"200 OK", {}, "arrived"}},
        {"/loop", {"302 Found", "Location: /loop", {}}},
        {"/away", {"302 Found", "Location: http://images.example.test/end", {}}},
        {"/other-protocol", {"302 Found", "Location: ftp://127.0.0.1/end", {}}},
    }};
};

// "<status> <body>" of an answer, or "error: <text>".
std::string outcome(const Result<HttpResponse>& answer) {
    if (!answer) return "error: " + answer.error().text();
    return std::to_string(answer->status) + " " + answer->body;
}

TEST_F(CurlHttpClientTest, RedirectsAreFollowedWithinTheLimitToAllowedAddressesOnly) {
    struct Case {
        std::string method;
        std::string path;
        int max_redirects;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{
             {"GET", "/start", 5, "200 arrived"},
             {"GET", "/start", 2, "200 arrived"},
             {"HEAD", "/start", 2, "200 "},
             {"GET", "/start", 1, "error: too many redirects"},
             {"GET", "/start", 0, "302 "},
             {"POST", "/start", 5, "302 "},
             {"GET", "/loop", 5, "error: too many redirects"},
             {"GET", "/away", 5, "error: refusing http://images.example.test/end"},
             {"GET", "/other-protocol", 5, "error: refusing ftp://127.0.0.1/end"},
         }) {
        auto client = make_curl_http_client(loopback_options(c.max_redirects));
        auto answer = client->send(HttpRequest{c.method, server.origin() + c.path, {}, nullptr});
        EXPECT_EQ(outcome(answer).rfind(c.expected, 0), 0u)
            << c.method << " " << c.path << " with " << c.max_redirects
            << " redirects: " << outcome(answer);
    }
}

TEST_F(CurlHttpClientTest, TheCallersHeadersGoOnlyToTheFirstAddress) {
    auto client = make_curl_http_client(loopback_options(5));
    auto answer = client->send(
        HttpRequest{"GET", server.origin() + "/start", {{"tavix-key", "secret"}}, nullptr});
    ASSERT_EQ(outcome(answer), "200 arrived");
    auto heads = server.requests();
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_NE(heads[0].find("tavix-key: secret"), std::string::npos) << heads[0];
    EXPECT_EQ(heads[1].find("tavix-key"), std::string::npos) << heads[1];
    EXPECT_EQ(heads[2].find("tavix-key"), std::string::npos) << heads[2];
}

TEST_F(CurlHttpClientTest, AnAnswerLongerThanTheRequestAllowsIsFlaggedAndNotKept) {
    auto client = make_curl_http_client(loopback_options(0));
    for (uint64_t max_bytes : {uint64_t{4}, uint64_t{7}}) {
        HttpRequest request{"GET", server.origin() + "/end", {}, nullptr};
        request.max_answer_bytes = max_bytes;
        auto answer = client->send(request);
        ASSERT_TRUE(answer) << answer.error().text();
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body_too_large, max_bytes < 7) << max_bytes;
        EXPECT_EQ(answer->body, max_bytes < 7 ? "" : "arrived") << max_bytes;
    }
}

// The method and target of each request head.
std::vector<std::string> request_lines(const std::vector<std::string>& heads) {
    std::vector<std::string> lines;
    for (const std::string& head : heads) {
        lines.push_back(head.substr(0, head.find(" HTTP/")));
    }
    return lines;
}

// A service may act on a call and then drop the connection before it answers: sending a call that
// may change something again could act twice (a second post), so however the drop looks, such a
// call goes out once, whether or not an earlier call left a connection. Its error says what
// happened, and that the call may have gone through unless it was cut off while it went out.
TEST_F(CurlHttpClientTest, ACallThatMayChangeSomethingIsSentOnceHoweverTheServerDropsIt) {
    using testing::Drop;
    // Far more than the loopback buffers hold: the client is still sending when the reset comes.
    constexpr size_t kLargeBody = 64 << 20;
    const std::string closed = "the server closed the connection before answering";
    const std::string reset = "the connection to the server was reset";
    struct Shape {
        Drop drop;
        const char* name;
        std::string words;
    };
    for (const char* method : {"POST", "PATCH", "DELETE"}) {
        for (const Shape& shape : {Shape{Drop::Unanswered, "unanswered", closed},
                                   Shape{Drop::ContinueThenClose, "100 Continue, closed", closed},
                                   Shape{Drop::CutStatusLine, "cut status line", closed},
                                   Shape{Drop::ResetMidBody, "reset mid-body", reset}}) {
            SCOPED_TRACE(std::string(method) + " dropped: " + shape.name);
            LoopbackHttpServer keeping{
                {{"/users/@me", {"200 OK", {}, "{}"}}, {"/call", {"", {}, {}, shape.drop}}},
                LoopbackHttpServer::Connections::KeepAlive};
            auto client = make_curl_http_client(loopback_options(0));
            ASSERT_EQ(outcome(client->send(
                          HttpRequest{"GET", keeping.origin() + "/users/@me", {}, nullptr})),
                      "200 {}");
            const bool cut_off_while_sent =
                std::string_view(method) == "POST" && shape.drop == Drop::ResetMidBody;
            std::shared_ptr<RequestBody> body;
            if (std::string_view(method) == "POST") {
                body = std::make_shared<TextBody>(
                    std::string(cut_off_while_sent ? kLargeBody : 6, 'p'));
            }
            auto answer = client->send(HttpRequest{method, keeping.origin() + "/call", {}, body});
            EXPECT_EQ(outcome(answer),
                      "error: " + shape.words + "; the request " +
                          (cut_off_while_sent ? "did not go through" : "may have gone through"));
            EXPECT_EQ(request_lines(keeping.requests()),
                      (std::vector<std::string>{"GET /users/@me", std::string(method) + " /call"}));
        }
    }
}

// A kept connection that the server closed meanwhile is no answer: a call that changes nothing
// goes out once more on a new connection. Each call here but the first meets such a connection.
TEST_F(CurlHttpClientTest, ACallThatChangesNothingIsSentAgainWhenAKeptConnectionClosed) {
    LoopbackHttpServer closing{
        {{"/uploads", {"200 OK", {}, "[]"}}, {"/usage-history", {"200 OK", {}, "{}"}}},
        LoopbackHttpServer::Connections::ClosedAtNextRequest};
    auto client = make_curl_http_client(loopback_options(0));
    for (const char* path : {"/uploads", "/uploads", "/uploads", "/usage-history"}) {
        auto answer = client->send(HttpRequest{"GET", closing.origin() + path, {}, nullptr});
        EXPECT_EQ(outcome(answer).substr(0, 4), "200 ") << path << ": " << outcome(answer);
    }
    EXPECT_EQ(
        request_lines(closing.requests()),
        (std::vector<std::string>{"GET /uploads", "GET /uploads", "GET /uploads", "GET /uploads",
                                  "GET /uploads", "GET /usage-history", "GET /usage-history"}));
}

// The second sending is the only one: a server that drops the call on the new connection too
// gets it twice in all, and the call fails.
TEST_F(CurlHttpClientTest, ACallThatChangesNothingIsSentAgainOnlyOnce) {
    for (const char* method : {"GET", "HEAD"}) {
        SCOPED_TRACE(method);
        LoopbackHttpServer keeping{{{"/users/@me", {"200 OK", {}, "{}"}}, {"/call", kNoAnswer}},
                                   LoopbackHttpServer::Connections::KeepAlive};
        auto client = make_curl_http_client(loopback_options(0));
        ASSERT_EQ(
            outcome(client->send(HttpRequest{"GET", keeping.origin() + "/users/@me", {}, nullptr})),
            "200 {}");
        auto answer = client->send(HttpRequest{method, keeping.origin() + "/call", {}, nullptr});
        EXPECT_EQ(outcome(answer), "error: the server closed the connection before answering");
        const std::string call = std::string(method) + " /call";
        EXPECT_EQ(request_lines(keeping.requests()),
                  (std::vector<std::string>{"GET /users/@me", call, call}));
    }
}

}  // namespace
}  // namespace zorvo
