#include "platform/linux/unix_single_instance.h"

#include <fcntl.h>
#include <glib.h>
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

#include "core/log.h"
#include "platform/linux/deadline_accept_loop.h"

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
    // What a client sent so far decides: a show request is acted on, anything else is dropped.
    auto finish = [this](WaitingClient& client) {
        char buffer[16];
        ssize_t n = recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) client.received.append(buffer, size_t(n));
        if (client.received.starts_with(kShowMessage)) request_show();
        close(client.fd);
    };
    DeadlineAcceptLoop loop;
    loop.listener = listen_fd_;
    loop.wake = wake_fd_;
    // A client that says nothing in time is dropped; a launch says its word at once.
    loop.client_deadline = kClientDeadline;
    loop.max_waiting = kMaxClients;
    loop.on_readable = [&](WaitingClient& client) {
        char buffer[16];
        ssize_t n = recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) client.received.append(buffer, size_t(n));
        bool more = n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
        if (more && client.received.find('\n') == std::string::npos &&
            client.received.size() < kShowMessage.size()) {
            return true;
        }
        finish(client);
        return false;
    };
    loop.on_give_way = finish;
    loop.failure_text = "[instance] the instance socket stopped: ";
    run_deadline_accept_loop(loop);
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
