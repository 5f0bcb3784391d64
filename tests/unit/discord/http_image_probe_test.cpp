#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "discord/image_probe.h"
#include "support/loopback_http_server.h"

namespace zorvo {
namespace {

using testing::CannedAnswer;
using testing::LoopbackHttpServer;

using HttpImageProbeTest = testing::LoopbackHttpTest;

TEST_F(HttpImageProbeTest, OnlyATwoHundredAnswerCounts) {
    LoopbackHttpServer server({{"/games/a.png", {"200 OK", {}, "image"}},
                               {"/games/b.png", {"204 No Content", {}, {}}},
                               {"/games/moved.png", {"302 Found", "Location: /games/a.png", {}}},
                               {"/games/error.png", {"500 Internal Server Error", {}, {}}}});
    auto probe = make_curl_image_probe();
    struct Case {
        std::string path;
        bool available;
    };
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
        EXPECT_EQ(head.rfind("HEAD /games/", 0), 0u) << head;
        EXPECT_EQ(head.find("tavix-key"), std::string::npos) << head;
    }
}

TEST_F(HttpImageProbeTest, UnreachableServersAndBadUrlsCountAsMissing) {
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
    EXPECT_FALSE(probe->available("not a url"));
    EXPECT_FALSE(probe->available("file:///etc/hostname"));
    ::close(fd);
}

TEST_F(HttpImageProbeTest, PlainHttpGoesOnlyToThisComputer) {
    // A proxy from the environment carries a plain-http request to any host; the loopback server
    // stands in for it and has the picture, so only the probe's own refusal keeps it unasked.
    LoopbackHttpServer proxy({{"http://images.example.test/games/a.png", {"200 OK", {}, "image"}}});
    ::setenv("http_proxy", proxy.origin().c_str(), 1);
    auto probe = make_curl_image_probe();
    EXPECT_FALSE(probe->available("http://images.example.test/games/a.png"));
    EXPECT_TRUE(proxy.requests().empty());
}

}  // namespace
}  // namespace zorvo
