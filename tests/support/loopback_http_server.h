#pragma once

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

namespace zorvo::testing {

// One answer of the server: the status line's tail, extra header lines, and the body (left out
// for HEAD).
struct CannedAnswer {
    std::string status = "200 OK";
    std::string headers;
    std::string body;
};

// A one-thread HTTP server on the loopback that answers each request from a table keyed by the
// request target (404 when absent) and records the request heads it got. One request per
// connection: every answer closes it.
class LoopbackHttpServer {
  public:
    explicit LoopbackHttpServer(std::map<std::string, CannedAnswer> answers)
        : answers_(std::move(answers)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            ADD_FAILURE() << "cannot listen";
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackHttpServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void serve() {
        while (true) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::string head;
            char buf[1024];
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, static_cast<size_t>(n));
            }
            std::string method = head.substr(0, head.find(' '));
            std::string target = head.substr(head.find(' ') + 1);
            target = target.substr(0, target.find(' '));
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(head);
            }
            auto found = answers_.find(target);
            CannedAnswer answer =
                found != answers_.end() ? found->second : CannedAnswer{"404 Not Found", {}, {}};
            std::string reply = "HTTP/1.1 " + answer.status + "\r\n" + answer.headers +
                                (answer.headers.empty() ? "" : "\r\n") +
                                "Content-Length: " + std::to_string(answer.body.size()) +
                                "\r\nConnection: close\r\n\r\n" +
                                (method == "HEAD" ? std::string() : answer.body);
            (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(fd);
        }
    }

    std::map<std::string, CannedAnswer> answers_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// For tests that talk to a loopback server: a proxy from the environment must not stand between
// the client and the server, and a proxy a test sets ends with it.
class LoopbackHttpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("no_proxy", "127.0.0.1", 1);
        ::setenv("NO_PROXY", "127.0.0.1", 1);
    }
    void TearDown() override { ::unsetenv("http_proxy"); }
};

}  // namespace zorvo::testing
