#include "platform/linux/unix_single_instance.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/log.h"

namespace zorvo {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSocketName = "app.zorvo.capture.sock";
constexpr const char* kLockName = "app.zorvo.capture.lock";
constexpr std::string_view kShowMessage = "show\n";
// How long a client may take to say why it came, and how many may wait at once.
constexpr auto kClientDeadline = std::chrono::seconds(2);
constexpr size_t kMaxClients = 8;

bool fill_address(const fs::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

bool send_show(const fs::path& socket_path) {
    sockaddr_un address;
    if (!fill_address(socket_path, address)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool sent = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                write(fd, kShowMessage.data(), kShowMessage.size()) == ssize_t(kShowMessage.size());
    close(fd);
    return sent;
}

}  // namespace

UnixSingleInstance::UnixSingleInstance(fs::path folder) : folder_(std::move(folder)) {}

UnixSingleInstance::~UnixSingleInstance() {
    if (listener_.joinable()) {
        uint64_t one = 1;
        (void)!write(wake_fd_, &one, sizeof one);
        listener_.join();
    }
    // Both run on the main thread, so a pending show is either still queued or already done.
    if (show_pending_) g_source_remove(show_source_);
    if (wake_fd_ >= 0) close(wake_fd_);
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        std::error_code ec;
        fs::remove(folder_ / kSocketName, ec);
    }
    if (lock_fd_ >= 0) close(lock_fd_);
}

UnixSingleInstance::Role UnixSingleInstance::claim() {
    if (folder_.empty()) return Role::Failed;
    fs::path lock_path = folder_ / kLockName;
    lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ < 0) {
        log_line("[instance] cannot open " + lock_path.string() + ": " + std::strerror(errno));
        return Role::Failed;
    }
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) return Role::First;
    close(lock_fd_);
    lock_fd_ = -1;
    // The first instance may still be setting up its socket; give it a moment.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (send_show(folder_ / kSocketName)) return Role::Second;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    log_line("[instance] another Zorvo holds the lock but does not answer");
    return Role::Second;
}

void UnixSingleInstance::listen(std::function<void()> on_second_launch) {
    if (folder_.empty()) return;
    on_second_launch_ = std::move(on_second_launch);
    fs::path socket_path = folder_ / kSocketName;
    sockaddr_un address;
    if (!fill_address(socket_path, address)) return;
    // A socket file left by a crashed instance; the lock says nobody uses it.
    unlink(socket_path.c_str());
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    wake_fd_ = eventfd(0, EFD_CLOEXEC);
    if (listen_fd_ < 0 || wake_fd_ < 0) return;
    mode_t old_mask = umask(0077);
    int bound = bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    umask(old_mask);
    if (bound != 0 || ::listen(listen_fd_, 8) != 0) {
        log_line("[instance] cannot listen on " + socket_path.string() + ": " +
                 std::strerror(errno));
        close(listen_fd_);
        listen_fd_ = -1;
        return;
    }
    try {
        listener_ = std::thread([this] { serve_clients(); });
    } catch (const std::system_error&) {
        log_line("[instance] cannot start the thread of the instance socket");
    }
}

void UnixSingleInstance::serve_clients() {
    using Clock = std::chrono::steady_clock;
    struct Client {
        int fd = -1;
        std::string received;
        Clock::time_point deadline;
    };
    std::vector<Client> clients;  // oldest first
    // What a client sent so far decides: a show request is acted on, anything else is dropped.
    auto finish = [&](Client& client) {
        char buffer[16];
        ssize_t n = recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) client.received.append(buffer, size_t(n));
        if (client.received.starts_with(kShowMessage)) request_show();
        close(client.fd);
    };
    std::vector<pollfd> fds;
    while (true) {
        fds.assign({{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}});
        int timeout_ms = -1;
        Clock::time_point now = Clock::now();
        for (const Client& client : clients) {
            fds.push_back({client.fd, POLLIN, 0});
            auto left = std::chrono::ceil<std::chrono::milliseconds>(client.deadline - now);
            int left_ms = int(std::max<int64_t>(0, left.count()));
            if (timeout_ms < 0 || left_ms < timeout_ms) timeout_ms = left_ms;
        }
        if (poll(fds.data(), fds.size(), timeout_ms) < 0) {
            if (errno == EINTR) continue;
            log_line(std::string("[instance] the instance socket stopped: ") +
                     std::strerror(errno));
            break;
        }
        if (fds[1].revents != 0) break;
        now = Clock::now();
        std::vector<Client> waiting;
        for (size_t i = 0; i < clients.size(); ++i) {
            Client& client = clients[i];
            if (fds[i + 2].revents != 0) {
                char buffer[16];
                ssize_t n = recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) client.received.append(buffer, size_t(n));
                bool more = n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
                if (!more || client.received.find('\n') != std::string::npos ||
                    client.received.size() >= kShowMessage.size()) {
                    finish(client);
                    continue;
                }
            }
            // A client that says nothing in time is dropped; a launch says its word at once.
            if (now >= client.deadline) {
                close(client.fd);
                continue;
            }
            waiting.push_back(std::move(client));
        }
        clients = std::move(waiting);
        if (fds[0].revents == 0) continue;
        while (true) {
            int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (clients.size() >= kMaxClients) {
                finish(clients.front());
                clients.erase(clients.begin());
            }
            clients.push_back({fd, {}, Clock::now() + kClientDeadline});
        }
    }
    for (Client& client : clients) close(client.fd);
}

void UnixSingleInstance::request_show() {
    // Launches that arrive together bring the window forward once.
    if (show_pending_.exchange(true)) return;
    show_source_ = g_idle_add(
        [](gpointer data) -> gboolean {
            auto* self = static_cast<UnixSingleInstance*>(data);
            self->show_pending_ = false;
            if (self->on_second_launch_) self->on_second_launch_();
            return G_SOURCE_REMOVE;
        },
        this);
}

}  // namespace zorvo
