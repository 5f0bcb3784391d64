#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

namespace zorvo {

// One running Zorvo per user: the first launch holds a lock file and listens on a Unix socket in
// the runtime folder; a later launch tells it to come forward and ends.
class UnixSingleInstance {
  public:
    // An empty folder (no usable runtime folder) makes every launch run on its own.
    explicit UnixSingleInstance(std::filesystem::path folder);
    ~UnixSingleInstance();

    UnixSingleInstance(const UnixSingleInstance&) = delete;
    UnixSingleInstance& operator=(const UnixSingleInstance&) = delete;

    enum class Role { First, Second, Failed };
    // Becomes the first instance, or, when one runs, hands the launch over to it.
    Role claim();
    // The first instance's socket, read on a thread of its own so that no client can hold the
    // main thread; on_second_launch runs for later launches on the main thread (through the GLib
    // main loop), once for launches that arrive together.
    void listen(std::function<void()> on_second_launch);

  private:
    void serve_clients();
    void request_show();

    std::filesystem::path folder_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    int wake_fd_ = -1;  // an eventfd that ends the listening thread
    std::thread listener_;
    std::function<void()> on_second_launch_;
    std::atomic<bool> show_pending_{false};
    std::atomic<unsigned> show_source_{0};
};

}  // namespace zorvo
