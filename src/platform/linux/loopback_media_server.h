#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "core/result.h"
#include "shell/asset_protocol.h"

namespace zorvo {

// Serves the pages' local videos over HTTP on 127.0.0.1 (an ephemeral port), every URL carrying
// a random token made at start (see media_http.h). Each connection gets one answer on a thread
// of its own; stopping closes the listening socket and every open connection and waits for them.
class LoopbackMediaServer {
  public:
    // The scope is read again for every request, so folder changes apply at once.
    static Result<std::unique_ptr<LoopbackMediaServer>> start(std::function<AssetScope()> scope);
    ~LoopbackMediaServer();

    LoopbackMediaServer(const LoopbackMediaServer&) = delete;
    LoopbackMediaServer& operator=(const LoopbackMediaServer&) = delete;

    // "http://127.0.0.1:<port>/<token>/"
    const std::string& url_base() const { return url_base_; }

  private:
    LoopbackMediaServer() = default;
    void accept_loop();
    void serve(int connection);

    std::function<AssetScope()> scope_;
    std::string token_;
    std::string url_base_;
    int listener_ = -1;
    int wake_ = -1;  // an eventfd that ends the accept loop
    std::thread acceptor_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::set<int> open_;  // connections being served
    std::atomic<bool> stopping_{false};
};

}  // namespace zorvo
