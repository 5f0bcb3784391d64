#include "platform/linux/loopback_media_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "platform/linux/deadline_accept_loop.h"

namespace zorvo {
namespace {

// A head that reaches this size without its blank line ends the connection.
constexpr size_t kMaxHead = 16 * 1024;
// Connections being answered, each on a thread of its own.
constexpr size_t kMaxConnections = 32;
// Connections whose request head is still arriving; past this many the oldest gives way.
constexpr size_t kMaxWaitingHeads = 64;
// Each answer thread reads its file through one buffer of this size.
constexpr size_t kChunk = 256 * 1024;

// 16 random bytes become 32 lowercase hex digits; if getrandom fails there is no token and start
// fails.
std::optional<std::string> random_token() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        got += size_t(n);
    }
    static const char* digits = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return token;
}

// MSG_NOSIGNAL keeps a peer that has gone away from raising SIGPIPE; a send that returns 0 or
// fails ends the loop with false.
bool send_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Sends each piece's text and then its span of the answer's open file, a chunk at a time.
void send_pieces(int connection, int file, const std::vector<BodyPiece>& pieces) {
    // A failed send, or a file read that fails or ends early, stops the sending, and the client
    // receives a short body.
    std::vector<char> chunk(kChunk);
    for (const BodyPiece& piece : pieces) {
        if (!send_all(connection, piece.text.data(), piece.text.size())) break;
        uint64_t offset = piece.offset;
        uint64_t left = piece.length;
        while (left > 0) {
            ssize_t n =
                ::pread(file, chunk.data(), std::min<uint64_t>(left, kChunk), off_t(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || !send_all(connection, chunk.data(), size_t(n))) return;
            offset += uint64_t(n);
            left -= uint64_t(n);
        }
    }
}

void set_timeout(int fd, int option, int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

}  // namespace

Result<std::unique_ptr<LoopbackMediaServer>> LoopbackMediaServer::start(
    Answer answer, std::chrono::milliseconds head_deadline) {
    auto token = random_token();
    if (!token) return error_from_io(std::error_code(errno, std::generic_category()));
    std::unique_ptr<LoopbackMediaServer> server(new LoopbackMediaServer());
    server->answer_ = std::move(answer);
    server->head_deadline_ = head_deadline;
    server->token_ = *token;
    // Non-blocking so the accept loop never stalls on the listener. Port 0 lets the kernel choose,
    // and getsockname reads the port back for the URL.
    server->listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (server->listener_ < 0)
        return error_from_io(std::error_code(errno, std::generic_category()));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(server->listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server->listener_, 16) != 0 ||
        ::getsockname(server->listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return error_from_io(std::error_code(errno, std::generic_category()));
    }
    server->wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (server->wake_ < 0) return error_from_io(std::error_code(errno, std::generic_category()));
    // The URL holds the port read back and the token as its first path segment.
    server->url_base_ =
        "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/" + server->token_ + "/";
    // The thread holds a raw pointer; the destructor joins it before any member is destroyed.
    server->acceptor_ = std::thread([s = server.get()] { s->accept_loop(); });
    return server;
}

LoopbackMediaServer::~LoopbackMediaServer() {
    // hand_on refuses new connections once this is set.
    stopping_ = true;
    if (wake_ >= 0) {
        uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }
    // After the join no head can be handed on, so from here open_ only shrinks.
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::unique_lock lock(mutex_);
        // Shutdown makes blocked sends fail at once. Each answer thread then closes its socket and
        // erases it, and the last one wakes idle_.
        for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        idle_.wait(lock, [&] { return open_.empty(); });
    }
    if (listener_ >= 0) ::close(listener_);
    if (wake_ >= 0) ::close(wake_);
}

void LoopbackMediaServer::accept_loop() {
    DeadlineAcceptLoop loop;
    loop.listener = listener_;
    loop.wake = wake_;
    loop.client_deadline = head_deadline_;
    loop.max_waiting = kMaxWaitingHeads;
    loop.on_readable = [this](WaitingClient& head) { return read_head(head); };
    // A head pushed out by a newer one is closed without an answer.
    loop.on_give_way = [](WaitingClient& head) { ::close(head.fd); };
    loop.failure_text = "[media] the loopback server stopped: ";
    run_deadline_accept_loop(loop);
}

bool LoopbackMediaServer::read_head(WaitingClient& head) {
    char buffer[4096];
    while (true) {
        ssize_t n = ::recv(head.fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        // Nothing more to read for now: true keeps the client waiting until its deadline.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) break;
        // Only the part that can still hold the end of the head is searched again.
        size_t from = head.received.size() < 3 ? 0 : head.received.size() - 3;
        head.received.append(buffer, size_t(n));
        size_t end = head.received.find("\r\n\r\n", from);
        if (end != std::string::npos) {
            // Keeps the head up to and including the last header line's CRLF, dropping the blank
            // line and any bytes that came after it.
            head.received.resize(end + 2);
            hand_on(head.fd, std::move(head.received));
            return false;
        }
        if (head.received.size() >= kMaxHead) break;
    }
    ::close(head.fd);
    // The peer closed, a read failed or the head grew too long: the connection is closed, and
    // false tells the loop the descriptor is taken.
    return false;
}

void LoopbackMediaServer::hand_on(int connection, std::string head) {
    std::lock_guard lock(mutex_);
    // Past kMaxConnections answering threads, the new connection is closed without an answer.
    if (stopping_ || open_.size() >= kMaxConnections) {
        ::close(connection);
        return;
    }
    // The answer is written with blocking sends, each limited by the send time-out.
    ::fcntl(connection, F_SETFL, ::fcntl(connection, F_GETFL) & ~O_NONBLOCK);
    open_.insert(connection);
    try {
        // Detached; the destructor waits for it through open_ and idle_ instead of joining it.
        std::thread([this, connection, head = std::move(head)] {
            serve(connection, head);
        }).detach();
    } catch (const std::system_error&) {
        // If the thread cannot start, the connection leaves open_ again and is closed here.
        open_.erase(connection);
        ::close(connection);
    }
}

void LoopbackMediaServer::serve(int connection, const std::string& head) {
    // A client that stops reading blocks each send for at most 30 seconds before it fails.
    set_timeout(connection, SO_SNDTIMEO, 30);
    MediaHttpAnswer answer = answer_(token_, head);
    bool sent = send_all(connection, answer.head.data(), answer.head.size());
    // The file is read only when the head went out and the answer carries an open file.
    if (sent && answer.file) send_pieces(connection, answer.file.get(), answer.pieces);
    // Closed under the lock, so a stop never shuts down a number another file has reused.
    std::lock_guard lock(mutex_);
    ::close(connection);
    open_.erase(connection);
    // Wakes the destructor, which waits for open_ to empty.
    if (open_.empty()) idle_.notify_all();
}

}  // namespace zorvo
