#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zorvo::testing {

// How the server drops a call instead of answering it, as a service that fails may.
enum class Drop {
    None,
    // The whole request is read, then the connection closes without a byte.
    Unanswered,
    // The whole request is read, "100 Continue" is sent, then the connection closes.
    ContinueThenClose,
    // The whole request is read, then the connection closes inside the status line.
    CutStatusLine,
    // Part of the body is read, then the connection is reset.
    ResetMidBody,
};

// An answer sent at a pace instead of at once, as by a server on a failing line: `at_once` as
// soon as the request's head is read (its body is never read), then `piece` bytes every `every`,
// first of `trickled` and then 'x's, without end; nothing more when `piece` is 0. The connection
// is held until the server ends, or for half a minute, so that a client that never gives up ends
// too, with an answer no test expects.
struct Pace {
    std::string at_once;
    std::string trickled;
    size_t piece = 0;
    std::chrono::milliseconds every{1000};
};

// The head of an answer whose body runs until the connection closes.
inline const std::string kOpenEndedHead =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n";

// One answer of the server: the status line's tail, extra header lines, and the body (left out
// for HEAD); or, with `drop`, none; or, with `pace`, an answer of its own sent at that pace.
struct CannedAnswer {
    std::string status = "200 OK";
    std::string headers;
    std::string body;
    Drop drop = Drop::None;
    std::optional<Pace> pace = std::nullopt;
};

// In place of an answer: the server reads the whole request, then closes the connection without
// a byte, as a service that drops a call it held.
inline const CannedAnswer kNoAnswer{"", {}, {}, Drop::Unanswered};

// An HTTP server on the loopback that answers each request from a table keyed by the request
// target (404 when absent) and records the request heads it got. Each connection has its own
// thread; by default every answer closes its connection, with KeepAlive it stays open for the
// client's next request. ClosedAtNextRequest announces a kept connection too, but closes it
// unanswered when the next request arrives, as a server whose idle limit ran out just then.
class LoopbackHttpServer {
  public:
    enum class Connections { OneRequestEach, KeepAlive, ClosedAtNextRequest };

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
            stopping_ = true;
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        stopped_.notify_all();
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

    // The next request's head; nothing once the client is gone.
    static std::optional<std::string> read_head(int fd, std::string& received) {
        char buf[4096];
        size_t head_end;
        while ((head_end = received.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return std::nullopt;
            received.append(buf, static_cast<size_t>(n));
        }
        std::string head = received.substr(0, head_end + 4);
        received.erase(0, head.size());
        return head;
    }

    static size_t body_length(const std::string& head) {
        size_t body_bytes = 0;
        for (size_t at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size();
             at = head.find("\r\n", at + 2)) {
            static constexpr char kLength[] = "content-length:";
            if (::strncasecmp(head.c_str() + at + 2, kLength, sizeof kLength - 1) == 0) {
                body_bytes = std::stoul(head.substr(at + 2 + sizeof kLength - 1));
            }
        }
        return body_bytes;
    }

    // Reads and passes over `bytes` of the body; false once the client is gone.
    static bool skip_body(int fd, std::string& received, size_t bytes) {
        char buf[65536];
        while (received.size() < bytes) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            received.append(buf, static_cast<size_t>(n));
        }
        received.erase(0, bytes);
        return true;
    }

    // What the server does instead of answering: `drop` of the request whose head it read.
    static void drop_call(int fd, std::string& received, Drop drop, size_t body_bytes) {
        if (drop == Drop::ResetMidBody) {
            skip_body(fd, received, std::min(body_bytes / 2, kReadBeforeReset));
            // A zero linger time makes close() reset the connection.
            linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            return;
        }
        if (!skip_body(fd, received, body_bytes)) return;
        std::string sent = drop == Drop::ContinueThenClose ? "HTTP/1.1 100 Continue\r\n\r\n"
                           : drop == Drop::CutStatusLine   ? "HTTP/1.1 20"
                                                           : "";
        (void)!::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL);
    }

    // Waits `pause`; false when the server ends meanwhile.
    bool wait(std::chrono::milliseconds pause) {
        std::unique_lock lock(mutex_);
        return !stopped_.wait_for(lock, pause, [this] { return stopping_; });
    }

    void send_at_pace(int fd, const Pace& pace) {
        if (::send(fd, pace.at_once.data(), pace.at_once.size(), MSG_NOSIGNAL) < 0) return;
        const auto give_up = std::chrono::steady_clock::now() + kTrickleGuard;
        std::string rest = pace.trickled;
        while (wait(pace.piece == 0 ? kTrickleGuard : pace.every) &&
               std::chrono::steady_clock::now() < give_up) {
            if (rest.size() < pace.piece) rest.append(pace.piece - rest.size(), 'x');
            if (::send(fd, rest.data(), pace.piece, MSG_NOSIGNAL) < 0) return;
            rest.erase(0, pace.piece);
        }
    }

    void serve(int fd) {
        const bool keep_alive = connections_ != Connections::OneRequestEach;
        std::string received;
        for (int answered = 0; auto head = read_head(fd, received); ++answered) {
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
            if (connections_ == Connections::ClosedAtNextRequest && answered > 0) break;
            if (answer.pace) {
                send_at_pace(fd, *answer.pace);
                break;
            }
            if (answer.drop != Drop::None) {
                drop_call(fd, received, answer.drop, body_length(*head));
                break;
            }
            if (!skip_body(fd, received, body_length(*head))) break;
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

    // Enough of a body to be sure the client is sending it, far less than the client's whole one.
    static constexpr size_t kReadBeforeReset = 256 * 1024;
    // Far longer than any client's limit in a test.
    static constexpr std::chrono::seconds kTrickleGuard{30};

    std::map<std::string, CannedAnswer> answers_;
    Connections connections_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::set<int> open_;
    bool stopping_ = false;
    std::condition_variable stopped_;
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
