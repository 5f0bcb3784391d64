#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/result.h"
#include "platform/linux/deadline_accept_loop.h"
#include "platform/web_response.h"

namespace zorvo {

// Serves the pages' local videos over HTTP on 127.0.0.1 (an ephemeral port), every URL carrying
// a random token made at start (see media_http.h). One thread reads every connection's request
// head, each within one deadline, so slow clients cannot hold the server; each complete request
// gets one answer on a thread of its own. Stopping closes the listening socket and every open
// connection and waits for them.
class LoopbackMediaServer {
  public:
    static constexpr std::chrono::milliseconds kHeadDeadline{5000};

    // `answer` gives the answer to each complete request head, with the server's token. A
    // connection whose request head is not complete within head_deadline is closed.
    using Answer = std::function<MediaHttpAnswer(std::string_view token, std::string_view head)>;
    static Result<std::unique_ptr<LoopbackMediaServer>> start(
        Answer answer, std::chrono::milliseconds head_deadline = kHeadDeadline);
    ~LoopbackMediaServer();

    LoopbackMediaServer(const LoopbackMediaServer&) = delete;
    LoopbackMediaServer& operator=(const LoopbackMediaServer&) = delete;

    // "http://127.0.0.1:<port>/<token>/"
    const std::string& url_base() const { return url_base_; }

  private:
    LoopbackMediaServer() = default;
    // Reads every connection's request head, each within head_deadline, until stopped.
    void accept_loop();
    // Reads what has arrived; false once the connection is answered, handed on or closed.
    bool read_head(WaitingClient& head);
    void hand_on(int connection, std::string head);
    void serve(int connection, const std::string& head);

    Answer answer_;
    std::chrono::milliseconds head_deadline_{kHeadDeadline};
    std::string token_;
    std::string url_base_;
    int listener_ = -1;
    int wake_ = -1;  // an eventfd that ends the accept loop
    std::thread acceptor_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::set<int> open_;  // connections being answered
    std::atomic<bool> stopping_{false};
};

}  // namespace zorvo
