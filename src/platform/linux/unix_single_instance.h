#pragma once

#include <filesystem>
#include <functional>

namespace zorvo {

// One running Zorvo per user: the first launch holds a lock file and listens on a Unix socket in
// $XDG_RUNTIME_DIR; a later launch tells it to come forward and ends.
class UnixSingleInstance {
  public:
    explicit UnixSingleInstance(std::filesystem::path folder);
    ~UnixSingleInstance();

    // The folder for the lock and socket: $XDG_RUNTIME_DIR, else a private folder under /tmp.
    static std::filesystem::path default_folder();

    enum class Role { First, Second, Failed };
    // Becomes the first instance, or, when one runs, hands the launch over to it.
    Role claim();
    // The first instance's socket; on_second_launch runs for each later launch (on the main
    // thread, through the GLib main loop).
    void listen(std::function<void()> on_second_launch);

  private:
    std::filesystem::path folder_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    unsigned watch_ = 0;
    std::function<void()> on_second_launch_;
};

}  // namespace zorvo
