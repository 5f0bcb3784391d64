#pragma once

// A real nginx in front of a test's server, as the service runs behind one: the test's own
// process, with its configuration, pid file, logs and buffers in a temp folder, on a free
// loopback port, stopped with the object.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zorvo::testing {

class NginxProxy {
  public:
    // `locations` is the body of the server block (location blocks); "$TEMP" in it stands for
    // the proxy's temp folder.
    explicit NginxProxy(const std::string& locations) {
        // A free port may be taken by another process before nginx binds it: then nginx ends at
        // once and another port is tried.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = free_port();
            write_config(locations);
            const std::string prefix = dir_.path().string() + "/";
            process_ = ChildProcess({"nginx", "-p", prefix, "-e", prefix + "error.log", "-c",
                                     prefix + "nginx.conf", "-g", "daemon off;"});
            // A generous deadline: it only tells a loaded machine from an nginx that never
            // started.
            const bool listening = wait_until(
                [&] { return accepts_connections() || process_.wait_exit(kNoWait).has_value(); },
                std::chrono::seconds(30));
            if (listening && accepts_connections()) return;
            process_.stop();
        }
        throw std::runtime_error("nginx did not start; its log: " + read_error_log());
    }
    NginxProxy(const NginxProxy&) = delete;
    NginxProxy& operator=(const NginxProxy&) = delete;

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    const std::filesystem::path& folder() const { return dir_.path(); }

  private:
    static constexpr std::chrono::milliseconds kNoWait{0};

    static int free_port() {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }

    bool accepts_connections() const {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port_));
        bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    void write_config(std::string locations) {
        const std::string temp = dir_.path().string();
        for (size_t at; (at = locations.find("$TEMP")) != std::string::npos;) {
            locations.replace(at, 5, temp);
        }
        std::ofstream config(dir_.path() / "nginx.conf", std::ios::trunc);
        // One process that ends with its signal; as root it stays root, so that it may use the
        // temp folder.
        config << "master_process off;\n"
               << (::geteuid() == 0 ? "user root;\n" : "") << "pid " << temp << "/nginx.pid;\n"
               << "error_log " << temp << "/error.log;\n"
               << "events { worker_connections 64; }\n"
               << "http {\n"
               << "  access_log off;\n";
        for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
            config << "  " << kind << "_temp_path " << temp << "/" << kind << ";\n";
        }
        config << "  server {\n"
               << "    listen 127.0.0.1:" << port_ << ";\n"
               << locations << "\n  }\n}\n";
    }

    std::string read_error_log() const {
        std::ifstream log(dir_.path() / "error.log");
        return std::string(std::istreambuf_iterator<char>(log), {});
    }

    TempDir dir_;
    int port_ = 0;
    ChildProcess process_;
};

}  // namespace zorvo::testing
