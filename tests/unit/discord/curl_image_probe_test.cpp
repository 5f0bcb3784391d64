/*
 * Tests the curl image probe against TinyImageServer, a one-thread HTTP server on a loopback port
 * the kernel picks. The server answers each request with the status mapped from its request
 * target, or 404 when the target is not in its table. It keeps every request head for the test to
 * inspect. The fixture keeps environment proxies away from the loopback. The tests check that 200
 * and 204 answers count while redirects, errors, unreachable ports and unsupported URLs do not.
 * They also check that each probe sends one HEAD, and that plain http to another host is refused
 * even when a proxy would carry it.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "discord/image_probe.h"

namespace zorvo {
namespace {

// A one-thread HTTP server on the loopback that answers each request from a table of paths and
// records the request heads it got.
class TinyImageServer {
  public:
    explicit TinyImageServer(std::map<std::string, std::string> answers)
        : answers_(std::move(answers)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zero-initialising leaves sin_port at 0, so bind takes any free port, and getsockname
        // below reads back which one.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            // ADD_FAILURE does not stop the constructor, so the serve thread still starts and its
            // accept fails at once.
            ADD_FAILURE() << "cannot listen";
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // Shutting down the listener makes the blocked accept4 fail, so serve returns and join can
    // finish; the descriptor is closed only after the join, so the thread never touches a closed
    // socket.
    ~TinyImageServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void serve() {
        while (true) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            // Only a failed accept, as after the destructor's shutdown, ends the loop.
            if (fd < 0) return;
            std::string head;
            char buf[1024];
            // One request per connection: the answers close it.
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                // On a closed or failed connection the partial head is still recorded and
                // answered.
                if (n <= 0) break;
                head.append(buf, static_cast<size_t>(n));
            }
            // The request target sits between the first and second spaces, so "HEAD /games/a.png
            // HTTP/1.1" gives "/games/a.png"; a request sent through a proxy carries the whole URL
            // there instead, which is why the proxy test keys its table on the full URL.
            std::string path = head.substr(head.find(' ') + 1);
            path = path.substr(0, path.find(' '));
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(head);
            }
            auto found = answers_.find(path);
            std::string status = found != answers_.end() ? found->second : "404 Not Found";
            // Every answer carries the same Location, naming a path that answers 200, so a
            // followed 302 would add a sixth request and count as available.
            std::string reply = "HTTP/1.1 " + status +
                                "\r\nLocation: /games/a.png\r\nContent-Length: 5\r\n"
                                "Connection: close\r\n\r\n";
            (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(fd);
        }
    }

    std::map<std::string, std::string> answers_;
    int listener_ = -1;
    uint16_t port_ = 0;
    // Guards requests_ between the serve thread and requests(), which hands back a copy taken
    // under the lock.
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A proxy from the environment must not stand between the probe and the loopback server.
class CurlImageProbeTest : public ::testing::Test {
  protected:
    // Both spellings are set because tools read either one; they stay set after the test, while
    // TearDown clears only the http_proxy the last test sets.
    void SetUp() override {
        ::setenv("no_proxy", "127.0.0.1", 1);
        ::setenv("NO_PROXY", "127.0.0.1", 1);
    }
    void TearDown() override { ::unsetenv("http_proxy"); }
};

TEST_F(CurlImageProbeTest, OnlyATwoHundredAnswerCounts) {
    TinyImageServer server({{"/games/a.png", "200 OK"},
                            {"/games/b.png", "204 No Content"},
                            {"/games/moved.png", "302 Found"},
                            {"/games/error.png", "500 Internal Server Error"}});
    auto probe = make_curl_image_probe();
    struct Case {
        std::string path;
        bool available;
    };
    // 204 counts like 200, while the missing path gets the server's 404.
    for (const auto& c : std::vector<Case>{{"/games/a.png", true},
                                           {"/games/b.png", true},
                                           {"/games/missing.png", false},
                                           {"/games/moved.png", false},
                                           {"/games/error.png", false}}) {
        EXPECT_EQ(probe->available(server.origin() + c.path), c.available) << c.path;
    }
    auto requests = server.requests();
    // The redirect was not followed: one request per probe, each a HEAD without a key header.
    ASSERT_EQ(requests.size(), 5u);
    for (const auto& head : requests) {
        // An rfind at position 0 is a starts-with test: every request must be a HEAD.
        EXPECT_EQ(head.rfind("HEAD /games/", 0), 0u) << head;
        EXPECT_EQ(head.find("tavix-key"), std::string::npos) << head;
    }
}

TEST_F(CurlImageProbeTest, UnreachableServersAndBadUrlsCountAsMissing) {
    // Binding without listen reserves a loopback port that refuses connections; the descriptor
    // stays open to the end so no other socket takes the port meanwhile.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    std::string closed_port = std::to_string(ntohs(addr.sin_port));  // bound, not listening

    auto probe = make_curl_image_probe();
    EXPECT_FALSE(probe->available("http://127.0.0.1:" + closed_port + "/games/a.png"));
    // Text that is no URL and a file URL must both come back as missing rather than fail.
    EXPECT_FALSE(probe->available("not a url"));
    EXPECT_FALSE(probe->available("file:///etc/hostname"));
    ::close(fd);
}

TEST_F(CurlImageProbeTest, PlainHttpGoesOnlyToThisComputer) {
    // A proxy from the environment carries a plain-http request to any host; the loopback server
    // stands in for it and has the picture, so only the probe's own refusal keeps it unasked.
    TinyImageServer proxy(
        std::map<std::string, std::string>{{"http://images.example.test/games/a.png", "200 OK"}});
    ::setenv("http_proxy", proxy.origin().c_str(), 1);
    auto probe = make_curl_image_probe();
    // The proxy's table would answer 200, so a false here with no recorded request shows the probe
    // refused before opening any connection.
    EXPECT_FALSE(probe->available("http://images.example.test/games/a.png"));
    EXPECT_TRUE(proxy.requests().empty());
}

}  // namespace
}  // namespace zorvo
