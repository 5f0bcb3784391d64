#pragma once

// A minimal WebDriver client over loopback HTTP, enough to drive the program's own web views
// through WebKitWebDriver.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/json.h"

namespace zorvo::testing {

class WebDriverClient {
  public:
    explicit WebDriverClient(int port) : port_(port) {}

    // Any free loopback port for the driver to listen on.
    static int free_port() {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        close(fd);
        return ntohs(address.sin_port);
    }

    // The response's JSON, or none when the driver cannot be reached.
    std::optional<Json> request(const std::string& method, const std::string& path,
                                const std::string& body = "") {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        // A driver that stops answering fails the request instead of hanging the test; its own
        // script and page-load limits are far shorter.
        timeval limit{120, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return std::nullopt;
        }
        std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                           "Content-Type: application/json\r\nConnection: close\r\n" +
                           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        size_t sent = 0;
        while (sent < text.size()) {
            ssize_t n = write(fd, text.data() + sent, text.size() - sent);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        std::string reply;
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) reply.append(buffer, n);
        close(fd);
        auto start = reply.find("\r\n\r\n");
        if (start == std::string::npos) return std::nullopt;
        std::string payload = reply.substr(start + 4);
        // Chunked answers: keep the JSON between the first "{" and the last "}".
        auto open = payload.find('{');
        auto end = payload.rfind('}');
        if (open == std::string::npos || end == std::string::npos) return std::nullopt;
        return Json::parse(payload.substr(open, end - open + 1), nullptr, false);
    }

    bool new_session(const std::string& binary) {
        Json caps = {
            {"capabilities",
             {{"alwaysMatch",
               {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", Json::array()}}}}}}}};
        auto reply = request("POST", "/session", caps.dump());
        if (!reply || !reply->contains("value") || !(*reply)["value"].contains("sessionId")) {
            last_error_ = reply ? reply->dump() : "no answer";
            return false;
        }
        session_ = (*reply)["value"]["sessionId"].get<std::string>();
        return true;
    }

    // Runs a script in the page with these arguments; async scripts finish by calling their
    // last argument.
    std::optional<Json> execute(const std::string& script, bool async = false,
                                const Json& args = Json::array()) {
        Json body = {{"script", script}, {"args", args}};
        auto reply =
            request("POST", "/session/" + session_ + (async ? "/execute/async" : "/execute/sync"),
                    body.dump());
        if (!reply || !reply->contains("value")) return std::nullopt;
        return (*reply)["value"];
    }

    // How long an async script may run before the driver gives up on it (30 s unless set).
    bool set_script_timeout(std::chrono::milliseconds limit) {
        Json body = {{"script", limit.count()}};
        auto reply = request("POST", "/session/" + session_ + "/timeouts", body.dump());
        return reply && reply->contains("value") && (*reply)["value"].is_null();
    }

    void end_session() {
        if (!session_.empty()) (void)request("DELETE", "/session/" + session_);
        session_.clear();
    }

    const std::string& last_error() const { return last_error_; }

  private:
    int port_;
    std::string session_;
    std::string last_error_;
};

}  // namespace zorvo::testing
