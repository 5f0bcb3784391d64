#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>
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

// In place of an answer: the server reads the whole request, then closes the connection without
// a byte, as a service that drops a call it held.
inline const CannedAnswer kNoAnswer{"", {}, {}};

// An HTTP server on the loopback that answers each request from a table keyed by the request
// target (404 when absent) and records the request heads it got. Each connection has its own
// thread; by default every answer closes its connection, with KeepAlive it stays open for the
// client's next request.
class LoopbackHttpServer {
  public:
    enum class Connections { OneRequestEach, KeepAlive };

    explicit LoopbackHttpServer(std::map<std::string, CannedAnswer> answers,
                                Connections connections = Connections::OneRequestEach)
        : answers_(std::move(answers)), connections_(connections) {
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
        accepting_ = std::thread([this] { accept_connections(); });
    }
    ~LoopbackHttpServer() {
        ::shutdown(listener_, SHUT_RDWR);
        accepting_.join();
        {
            std::lock_guard lock(mutex_);
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& thread : serving_) thread.join();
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
    void accept_connections() {
        while (true) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::lock_guard lock(mutex_);
            open_.insert(fd);
            serving_.emplace_back([this, fd] { serve(fd); });
        }
    }

    // The next request's head, its body read and passed over; nothing once the client is gone.
    static std::optional<std::string> read_request(int fd, std::string& received) {
        char buf[4096];
        size_t head_end;
        while ((head_end = received.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return std::nullopt;
            received.append(buf, static_cast<size_t>(n));
        }
        std::string head = received.substr(0, head_end + 4);
        size_t body_bytes = 0;
        for (size_t at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size();
             at = head.find("\r\n", at + 2)) {
            static constexpr char kLength[] = "content-length:";
            if (::strncasecmp(head.c_str() + at + 2, kLength, sizeof kLength - 1) == 0) {
                body_bytes = std::stoul(head.substr(at + 2 + sizeof kLength - 1));
            }
        }
        while (received.size() < head.size() + body_bytes) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return std::nullopt;
            received.append(buf, static_cast<size_t>(n));
        }
        received.erase(0, head.size() + body_bytes);
        return head;
    }

    void serve(int fd) {
        const bool keep_alive = connections_ == Connections::KeepAlive;
        std::string received;
        while (auto head = read_request(fd, received)) {
            std::string method = head->substr(0, head->find(' '));
            std::string target = head->substr(head->find(' ') + 1);
            target = target.substr(0, target.find(' '));
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(*head);
            }
            auto found = answers_.find(target);
            CannedAnswer answer =
                found != answers_.end() ? found->second : CannedAnswer{"404 Not Found", {}, {}};
            if (answer.status.empty()) break;
            std::string reply = "HTTP/1.1 " + answer.status + "\r\n" + answer.headers +
                                (answer.headers.empty() ? "" : "\r\n") +
                                "Content-Length: " + std::to_string(answer.body.size()) +
                                "\r\nConnection: " + (keep_alive ? "keep-alive" : "close") +
                                "\r\n\r\n" + (method == "HEAD" ? std::string() : answer.body);
            (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            if (!keep_alive) break;
        }
        {
            std::lock_guard lock(mutex_);
            open_.erase(fd);
        }
        ::close(fd);
    }

    std::map<std::string, CannedAnswer> answers_;
    Connections connections_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::set<int> open_;
    std::vector<std::thread> serving_;
    std::thread accepting_;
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
