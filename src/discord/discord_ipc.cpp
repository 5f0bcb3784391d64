/*
 * Speaks Discord's local IPC protocol over a Unix stream socket; each frame is an 8-byte header
 * (little-endian opcode, then payload length) followed by compact JSON. connect_discord_client
 * finds a socket, hands its descriptor to the DiscordClient, then sends the handshake and reads
 * one JSON reply. send_frame later drops unread replies and writes one frame under a fresh
 * deadline. All socket I/O is non-blocking and waits in poll only until the deadline.
 */
#include "discord/discord_ipc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/json.h"
#include "core/utf8.h"

namespace zorvo {
namespace {

using Clock = std::chrono::steady_clock;

AppError ipc_error(const char* what) {
    return AppError::message(std::string("discord ipc: ") + what);
}

// What is left of the deadline, for poll(); 0 once it has passed.
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until the socket is ready for `events` or the deadline passes.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
    while (true) {
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, remaining_ms(deadline));
        if (n < 0 && errno == EINTR) continue;
        // A timeout (0) or a poll failure gives false. Any returned event counts as ready, an
        // error or hang-up included, so the next send or recv reports it.
        if (n <= 0) return false;
        return true;
    }
}

Status write_all(int fd, std::string_view bytes, Clock::time_point deadline) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n =
            ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_ready(fd, POLLOUT, deadline)) return ipc_error("write timed out");
            continue;
        }
        return ipc_error("write failed");
    }
    return {};
}

Status read_exact(int fd, char* out, size_t count, Clock::time_point deadline) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::recv(fd, out + done, count - done, MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // End of stream before count bytes arrived means Discord closed the socket.
        if (n == 0) return ipc_error("connection closed");
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait_ready(fd, POLLIN, deadline)) return ipc_error("read timed out");
            continue;
        }
        return ipc_error("read failed");
    }
    return {};
}

// Reads and drops what Discord has sent since the last write, without waiting. A peer that
// closed its end shows here, before the write.
Status drain_replies(int fd) {
    char sink[4096];
    size_t total = 0;
    // Stops after kMaxReplyLength bytes even if more is queued; the rest is left for the next
    // drain.
    while (total < kMaxReplyLength) {
        ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0) {
            total += static_cast<size_t>(n);
            continue;
        }
        if (n == 0) return ipc_error("connection closed");
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
        return ipc_error("read failed");
    }
    return {};
}

uint32_t read_le32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

void append_le32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A non-blocking connection to one socket path, or -1 when nothing accepts there. A listener
// whose queue is full counts as absent rather than making the caller wait.
int open_socket(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The path plus its terminating NUL must fit in sun_path; a longer one is treated as absent.
    if (text.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    int rc;
    // connect is retried when a signal interrupts it. Any other failure closes the socket and
    // gives -1.
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string dump_frame_json(const DiscordJson& value) {
    // Compact output without ASCII escaping; invalid UTF-8 in a string becomes U+FFFD instead of
    // throwing.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

DiscordClient::~DiscordClient() {
    if (fd_ >= 0) ::close(fd_);
}

// Moving leaves the source holding -1, so only one object ever closes the descriptor.
DiscordClient::DiscordClient(DiscordClient&& other) noexcept
    : app_id_(std::move(other.app_id_)), fd_(other.fd_), timeout_(other.timeout_) {
    other.fd_ = -1;
}

DiscordClient& DiscordClient::operator=(DiscordClient&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        app_id_ = std::move(other.app_id_);
        fd_ = other.fd_;
        timeout_ = other.timeout_;
        other.fd_ = -1;
    }
    return *this;
}

// Any descriptor held before is closed, so a client reconnected twice owns only the newest socket.
void DiscordClient::adopt(int fd, std::chrono::milliseconds timeout) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    timeout_ = timeout;
}

DiscordClient new_discord_client(std::string app_id) {
    return DiscordClient(std::move(app_id));
}

std::string encode_frame(uint32_t opcode, std::string_view payload) {
    std::string frame;
    frame.reserve(8 + payload.size());
    append_le32(frame, opcode);
    // The length counts payload bytes only, not the 8-byte header.
    append_le32(frame, static_cast<uint32_t>(payload.size()));
    frame.append(payload);
    return frame;
}

Result<FrameHeader> read_frame_header(std::string_view header) {
    if (header.size() != 8) return ipc_error("frame header is not 8 bytes");
    FrameHeader frame{read_le32(header.data()), read_le32(header.data() + 4)};
    // The length is checked before anything is allocated for it, so connect_discord_client sizes
    // its reply buffer only from accepted headers.
    if (frame.length > kMaxReplyLength) return ipc_error("reply too long");
    return frame;
}

Status check_handshake_reply(std::string_view payload) {
    // Only the form is checked: any JSON value is accepted, whatever it says.
    if (!is_valid_utf8(payload) || !parse_json(payload).ok()) return ipc_error("reply is not JSON");
    return {};
}

DiscordJson handshake_payload(const std::string& app_id) {
    return DiscordJson{{"client_id", app_id}, {"v", 1}};
}

DiscordJson set_activity_command(const DiscordJson& activity, int64_t pid) {
    return DiscordJson{{"args", {{"activity", activity}, {"pid", pid}}},
                       {"cmd", "SET_ACTIVITY"},
                       {"nonce", new_uuid_v4()}};
}

std::string new_uuid_v4() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    // Sets the version and variant bits of a random UUID: the high nibble of byte 6 becomes 4, and
    // the top two bits of byte 8 become 10.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 hex layout.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0x0F];
    }
    return out;
}

Status connect_discord_client(DiscordClient& client, const DiscordIpcOptions& options) {
    int fd = -1;
    // Tries discord-ipc-0 through discord-ipc-9, each one in every folder in order, and keeps the
    // first that accepts. A lower number in a later folder therefore wins over a higher number in
    // the first folder.
    for (int n = 0; n <= 9 && fd < 0; ++n) {
        std::string name = "discord-ipc-" + std::to_string(n);
        for (const auto& dir : options.socket_dirs) {
            fd = open_socket(dir / name);
            if (fd >= 0) break;
        }
    }
    if (fd < 0) return ipc_error("no socket");
    // From here the client owns the descriptor. A failed handshake below returns an error with the
    // socket still held, and the destructor or the next adopt closes it.
    client.adopt(fd, options.timeout);

    // One deadline covers the write and both reads of the handshake.
    auto deadline = Clock::now() + options.timeout;
    std::string hello =
        encode_frame(kOpHandshake, dump_frame_json(handshake_payload(client.app_id())));
    if (auto written = write_all(fd, hello, deadline); !written) return written;

    char header_bytes[8];
    if (auto read = read_exact(fd, header_bytes, sizeof header_bytes, deadline); !read) {
        return read;
    }
    auto header = read_frame_header(std::string_view(header_bytes, sizeof header_bytes));
    if (!header) return header.error();
    // The buffer is sized from a header already checked against kMaxReplyLength.
    std::string reply(header->length, '\0');
    if (auto read = read_exact(fd, reply.data(), header->length, deadline); !read) return read;
    return check_handshake_reply(reply);
}

Status send_frame(DiscordClient& client, uint32_t opcode, const DiscordJson& payload) {
    if (client.fd_ < 0) return ipc_error("not connected");
    // Earlier replies are never parsed; dropping them first keeps them from piling up in the
    // socket.
    if (auto drained = drain_replies(client.fd_); !drained) return drained;
    std::string frame = encode_frame(opcode, dump_frame_json(payload));
    return write_all(client.fd_, frame, Clock::now() + client.timeout_);
}

// Sends the close opcode with an empty object and ignores any failure. The descriptor stays open
// until the client is destroyed or adopts another.
void close_discord_client(DiscordClient& client) {
    (void)send_frame(client, kOpClose, DiscordJson::object());
}

std::vector<std::filesystem::path> default_discord_socket_dirs() {
    std::vector<std::filesystem::path> bases;
    // Only absolute values are used; unset or relative ones are skipped, and /tmp is always added
    // last.
    for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
        const char* value = std::getenv(var);
        if (value == nullptr || value[0] != '/') continue;
        bases.emplace_back(value);
    }
    bases.emplace_back("/tmp");
    std::vector<std::filesystem::path> dirs;
    for (const auto& base : bases) {
        // Each base is tried as it is and with two fixed subfolders.
        for (auto candidate :
             {base, base / "app" / "com.discordapp.Discord", base / "snap.discord"}) {
            // Duplicates, such as TMPDIR set to /tmp, are dropped while first-seen order is kept.
            if (std::find(dirs.begin(), dirs.end(), candidate) == dirs.end()) {
                dirs.push_back(candidate);
            }
        }
    }
    return dirs;
}

}  // namespace zorvo
