#pragma once

#include <atomic>
#include <thread>

#include "core/main_thread.h"

namespace zorvo {

// The GTK main loop's thread: posted work runs from the default main context.
class GtkMainThread final : public MainThread {
  public:
    GtkMainThread();
    bool post(std::function<void()> fn) override;
    bool is_current() const override;
    // After this, posted work is refused (the loop has ended).
    void close();

  private:
    std::thread::id owner_;
    std::atomic<bool> open_{true};
};

}  // namespace zorvo
