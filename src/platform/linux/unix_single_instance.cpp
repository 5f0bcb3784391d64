#include "platform/linux/unix_single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/log.h"

namespace zorvo {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSocketName = "app.zorvo.capture.sock";
constexpr const char* kLockName = "app.zorvo.capture.lock";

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
                write(fd, "show\n", 5) == 5;
    close(fd);
    return sent;
}

}  // namespace

UnixSingleInstance::UnixSingleInstance(fs::path folder) : folder_(std::move(folder)) {}

UnixSingleInstance::~UnixSingleInstance() {
    if (watch_ != 0) g_source_remove(watch_);
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        std::error_code ec;
        fs::remove(folder_ / kSocketName, ec);
    }
    if (lock_fd_ >= 0) close(lock_fd_);
}

fs::path UnixSingleInstance::default_folder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime) {
        return runtime;
    }
    fs::path folder = fs::path("/tmp") / ("app.zorvo.capture-" + std::to_string(getuid()));
    mkdir(folder.c_str(), 0700);
    return folder;
}

UnixSingleInstance::Role UnixSingleInstance::claim() {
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
    on_second_launch_ = std::move(on_second_launch);
    fs::path socket_path = folder_ / kSocketName;
    sockaddr_un address;
    if (!fill_address(socket_path, address)) return;
    // A socket file left by a crashed instance; the lock says nobody uses it.
    unlink(socket_path.c_str());
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0) return;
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
    watch_ = g_unix_fd_add(
        listen_fd_, G_IO_IN,
        [](int fd, GIOCondition, gpointer data) -> gboolean {
            auto* self = static_cast<UnixSingleInstance*>(data);
            int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return G_SOURCE_CONTINUE;
            // Only our own user can reach the socket (0700 runtime folder, 0600 socket); the
            // message itself carries nothing but the wish to be shown.
            char buffer[16];
            (void)read(client, buffer, sizeof buffer);
            close(client);
            if (self->on_second_launch_) self->on_second_launch_();
            return G_SOURCE_CONTINUE;
        },
        this);
}

}  // namespace zorvo
