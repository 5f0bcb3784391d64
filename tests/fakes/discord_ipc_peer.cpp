/*
 * Implements a fake peer on the Discord local IPC socket for tests. The constructor binds a Unix
 * socket named discord-ipc-N, and a background thread accepts connections one at a time. It reads
 * frames made of a little-endian opcode, a little-endian length and then the payload. The first
 * frame of each connection gets the handshake answer chosen by Reply, and later opcode-1 frames
 * can get padded replies. Frames and connection counts live under mutex_, and changed_ wakes the
 * waits. One byte on wake_pipe_ ends both the accept loop and any blocked read, which the
 * destructor relies on before joining.
 */
#include "fakes/discord_ipc_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zorvo::testing {
namespace {

// The waits give up after this, so a failing test ends instead of hanging.
constexpr auto kWaitLimit = std::chrono::seconds(20);

// Writes the least significant byte first: 0x01020304 becomes 04 03 02 01.
void put_le32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t get_le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    // Builds the value from the highest byte down, so the bytes 04 03 02 01 read back as
    // 0x01020304.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}

int bind_listener(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, hence >= rather than >.
    if (path.native().size() >= sizeof addr.sun_path) throw std::runtime_error("path too long");
    std::strcpy(addr.sun_path, path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 8) != 0) {
        throw std::runtime_error("cannot listen on " + path.string());
    }
    return fd;
}

// Reads exactly n bytes, or returns false at the end of the stream or when `stop` is readable.
bool read_exact(int fd, int stop, std::string& out, size_t n) {
    out.clear();
    while (out.size() < n) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // The stop pipe is checked before the data, so shutdown happens even when the client has
        // bytes ready.
        if (fds[1].revents != 0) return false;
        char buf[4096];
        // Asks only for what is still missing, so the bytes of the next frame stay in the socket.
        ssize_t got = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (got <= 0) return false;
        out.append(buf, static_cast<size_t>(got));
    }
    return true;
}

void write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL keeps a closed client from raising SIGPIPE. A failed or zero-byte send
        // silently drops the rest.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

std::string discord_frame_bytes(uint32_t opcode, const std::string& payload) {
    std::string out;
    put_le32(out, opcode);
    // Example: opcode 1 with payload {} gives 01 00 00 00 02 00 00 00 followed by the two payload
    // bytes.
    put_le32(out, static_cast<uint32_t>(payload.size()));
    return out + payload;
}

// Closing the listener leaves its socket file on disk with nothing listening behind it.
void make_stale_discord_socket(const std::filesystem::path& dir, int index) {
    ::close(bind_listener(dir / ("discord-ipc-" + std::to_string(index))));
}

FakeDiscordPeer::FakeDiscordPeer(const std::filesystem::path& dir, int index, Reply reply)
    : path_(dir / ("discord-ipc-" + std::to_string(index))), reply_(reply) {
    listener_ = bind_listener(path_);
    if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // The thread starts last, once the listener and the pipe both exist.
    thread_ = std::thread([this] { serve(); });
}

FakeDiscordPeer::~FakeDiscordPeer() {
    // The byte wakes serve's poll and any read_exact on the current connection, so join returns
    // even in the middle of a connection.
    char byte = 1;
    (void)!::write(wake_pipe_[1], &byte, 1);
    thread_.join();
    ::close(listener_);
    ::close(wake_pipe_[0]);
    ::close(wake_pipe_[1]);
    std::error_code ec;
    // A failure to remove the socket file is ignored.
    std::filesystem::remove(path_, ec);
}

void FakeDiscordPeer::serve() {
    while (true) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake byte is never drained, so once it is written every later poll sees it as well.
        if (fds[1].revents != 0) return;
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int connection;
        {
            std::lock_guard lock(mutex_);
            // Connections are numbered from 1 in the order they are accepted.
            connection = ++connections_;
        }
        // handle runs on this thread, so a second client waits in the backlog until the first one
        // ends.
        handle(fd, connection);
        ::close(fd);
        std::lock_guard lock(mutex_);
        // A connection counts as disconnected only after its socket is closed, so
        // wait_for_disconnects sees the peer's side closed too.
        ++disconnects_;
        changed_.notify_all();
    }
}

void FakeDiscordPeer::handle(int fd, int connection) {
    // No frame is read or recorded; serve closes the socket right away.
    if (reply_ == Reply::CloseOnAccept) return;
    int seen = 0;
    while (true) {
        Frame frame;
        frame.connection = connection;
        if (!read_exact(fd, wake_pipe_[0], frame.header, 8)) return;
        frame.opcode = get_le32(frame.header, 0);
        // The length comes from the header just read, so a payload of 0 bytes reads nothing and
        // succeeds.
        if (!read_exact(fd, wake_pipe_[0], frame.payload, get_le32(frame.header, 4))) return;
        {
            std::lock_guard lock(mutex_);
            // The frame is recorded before any answer, so a test can see the handshake even with
            // Silent.
            frames_.push_back(frame);
            changed_.notify_all();
        }
        ++seen;
        // seen counts per connection, so each new connection gets the handshake answer again.
        if (seen == 1 && !answer_handshake(fd)) return;
        if (seen > 1 && frame.opcode == 1 && echo_bytes_ > 0) {
            // Example: with echo_replies(3) the reply payload is
            // {"cmd":"SET_ACTIVITY","pad":"xxx"}.
            std::string reply = R"({"cmd":"SET_ACTIVITY","pad":")";
            reply.append(echo_bytes_, 'x');
            write_all(fd, discord_frame_bytes(1, reply + "\"}"));
        }
        // The handshake counts toward the limit, so close_after_frames(2) closes after the first
        // frame that follows it.
        if (close_after_ > 0 && seen >= close_after_) return;
    }
}

// Returns false when the connection ends here.
bool FakeDiscordPeer::answer_handshake(int fd) {
    std::string header;
    switch (reply_) {
        case Reply::Ready:
            write_all(fd,
                      discord_frame_bytes(
                          1, R"({"cmd":"DISPATCH","data":{"v":1},"evt":"READY","nonce":null})"));
            return true;
        case Reply::ErrorObject:
            write_all(fd, discord_frame_bytes(2, R"({"code":4000,"message":"x"})"));
            return true;
        case Reply::Truncated:
            // The header claims 50 bytes but only 10 follow, and returning false closes the
            // connection.
            put_le32(header, 1);
            put_le32(header, 50);
            write_all(fd, header + R"({"cmd":"DI)");
            return false;
        case Reply::NotJson:
            write_all(fd, discord_frame_bytes(1, "READY?"));
            return true;
        case Reply::InvalidUtf8:
            write_all(fd, discord_frame_bytes(1, "\"\xff\xfe\""));
            return true;
        case Reply::JunkAfterNul:
            // The explicit length of 11 keeps the NUL and the text after it; building from the
            // literal alone would stop at the NUL.
            write_all(fd, discord_frame_bytes(1, std::string("{}\0not JSON", 11)));
            return true;
        case Reply::HugeLength:
            put_le32(header, 1);
            // Only the header is sent, so a reader that trusts the length waits for bytes that
            // never come.
            put_le32(header, 0xFFFFFFF0u);
            write_all(fd, header);
            return true;
        case Reply::Silent:
        case Reply::CloseOnAccept:
            return true;
    }
    return true;
}

std::vector<FakeDiscordPeer::Frame> FakeDiscordPeer::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

int FakeDiscordPeer::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

bool FakeDiscordPeer::wait_for_frames(size_t count) const {
    std::unique_lock lock(mutex_);
    // The predicate rechecks after every wake. The wait returns false if the limit passes first.
    return changed_.wait_for(lock, kWaitLimit, [&] { return frames_.size() >= count; });
}

bool FakeDiscordPeer::wait_for_disconnects(int count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return disconnects_ >= count; });
}

}  // namespace zorvo::testing
