// The libcurl client against a loopback server: which redirects it follows, what it sends after
// one, how it keeps an answer within the request's size, which requests it sends again, and what
// it logs of a call that got no whole answer.
#include "http/curl_http_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>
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

// A server that takes a connection and sends `reply` after the request's head, then closes it: a
// head whose body never comes whole.
class CuttingServer {
  public:
    explicit CuttingServer(std::string reply) : reply_(std::move(reply)) {
        int listener = listening_socket(port_);
        serving_ = std::thread([this, listener] {
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            std::string head;
            char buf[4096];
            ssize_t n;
            while (fd >= 0 && head.find("\r\n\r\n") == std::string::npos &&
                   (n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
                head.append(buf, static_cast<size_t>(n));
            }
            if (fd >= 0) {
                (void)!::send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
                ::close(fd);
            }
            ::close(listener);
        });
    }
    ~CuttingServer() { serving_.join(); }
    CuttingServer(const CuttingServer&) = delete;
    CuttingServer& operator=(const CuttingServer&) = delete;

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // A loopback socket that listens on a port of the system's choice, put in `port`.
    static int listening_socket(uint16_t& port) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 8) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            ADD_FAILURE() << "cannot listen";
        }
        port = ntohs(addr.sin_port);
        return fd;
    }

  private:
    std::string reply_;
    uint16_t port_ = 0;
    std::thread serving_;
};

// How often `part` occurs in `text`.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The user may be shown only what happened; the log keeps which call it was, by method and
// address, once however the call failed, and never its headers, which may hold the API key.
TEST_F(CurlHttpClientTest, ACallWithoutAWholeAnswerIsLoggedOnceByMethodAndAddress) {
    using namespace std::chrono_literals;
    constexpr const char* kKey = "key-that-is-never-logged";
    // Nobody listens on a port that was bound and let go.
    uint16_t closed_port = 0;
    ::close(CuttingServer::listening_socket(closed_port));
    const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port);
    // A socket that listens but never accepts: the kernel takes the request and nothing answers.
    uint16_t silent_port = 0;
    const int silent = CuttingServer::listening_socket(silent_port);
    const std::string unanswering = "http://127.0.0.1:" + std::to_string(silent_port);
    LoopbackHttpServer dropping{{{"/call", kNoAnswer}}};

    HttpClientOptions stalling = loopback_options(0);
    stalling.low_speed_window = 1s;
    HttpClientOptions timing_out = loopback_options(0);
    timing_out.total_timeout = 1s;
    struct Case {
        const char* road;
        std::string method;
        std::string origin;
        HttpClientOptions options;
    };
    for (const Case& c : std::vector<Case>{
             {"no answer", "GET", dropping.origin(), loopback_options(0)},
             {"no answer", "POST", dropping.origin(), loopback_options(0)},
             {"refused", "GET", refused, loopback_options(0)},
             {"stalled", "GET", unanswering, stalling},
             {"stalled", "DELETE", unanswering, stalling},
             {"timed out", "GET", unanswering, timing_out},
         }) {
        SCOPED_TRACE(c.method + " " + c.road);
        auto client = make_curl_http_client(c.options);
        const std::string url = c.origin + "/call";
        ::testing::internal::CaptureStderr();
        auto answer = client->send(HttpRequest{c.method, url, {{"tavix-key", kKey}}, nullptr});
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(answer);
        EXPECT_EQ(occurrences(log, c.method + " " + url), 1u) << log;
        EXPECT_NE(log.find(answer.error().text()), std::string::npos) << log;
        EXPECT_EQ(log.find(kKey), std::string::npos) << log;
    }
    ::close(silent);

    // A head whose body broke off is an answer to the caller, and a failure to the log.
    CuttingServer cutting("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart");
    const std::string url = cutting.origin() + "/call";
    ::testing::internal::CaptureStderr();
    auto answer = make_curl_http_client(loopback_options(0))
                      ->send(HttpRequest{"GET", url, {{"tavix-key", kKey}}, nullptr});
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answer) << answer.error().text();
    ASSERT_FALSE(answer->body_failure.empty());
    EXPECT_EQ(occurrences(log, "GET " + url), 1u) << log;
    EXPECT_NE(log.find(answer->body_failure), std::string::npos) << log;
    EXPECT_EQ(log.find(kKey), std::string::npos) << log;
}

}  // namespace
}  // namespace zorvo
