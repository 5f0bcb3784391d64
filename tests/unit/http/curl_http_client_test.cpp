// The libcurl client against a loopback server: which redirects it follows, what it sends after
// one, how it keeps an answer within the request's size, and that it never sends a request twice.
#include "http/curl_http_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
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

// A service may act on a call and then drop the connection before it answers: sending the call
// again could act twice (a second post), so the drop is the call's error, whichever the method and
// whether or not the connection was a kept one.
TEST_F(CurlHttpClientTest, ACallTheServerDropsUnansweredIsSentOnceAndFails) {
    struct Case {
        std::string method;
        bool with_body;
    };
    for (const auto& c :
         std::vector<Case>{{"POST", true}, {"PATCH", false}, {"DELETE", false}, {"GET", false}}) {
        SCOPED_TRACE(c.method);
        LoopbackHttpServer keeping{{{"/users/@me", {"200 OK", {}, "{}"}}, {"/call", kNoAnswer}},
                                   LoopbackHttpServer::Connections::KeepAlive};
        auto client = make_curl_http_client(loopback_options(0));
        // An earlier call leaves its connection open for this one.
        ASSERT_EQ(
            outcome(client->send(HttpRequest{"GET", keeping.origin() + "/users/@me", {}, nullptr})),
            "200 {}");
        auto body = c.with_body ? std::make_shared<TextBody>("a post") : nullptr;
        auto answer = client->send(HttpRequest{c.method, keeping.origin() + "/call", {}, body});
        EXPECT_FALSE(answer.ok()) << outcome(answer);
        auto heads = keeping.requests();
        EXPECT_EQ(heads.size(), 2u) << "requests to /call: " << heads.size() - 1;
        EXPECT_EQ(heads.back().rfind(c.method + " /call ", 0), 0u) << heads.back();
    }
}

}  // namespace
}  // namespace zorvo
