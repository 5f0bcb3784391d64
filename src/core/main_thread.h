#pragma once

#include <functional>
#include <future>
#include <optional>
#include <type_traits>

namespace zorvo {

// The thread that runs the UI event loop. Window operations, tray updates and hotkey
// registration happen there; other threads post work to it.
class MainThread {
  public:
    virtual ~MainThread() = default;
    // Queues fn to run on the main thread. False when the loop no longer accepts work.
    virtual bool post(std::function<void()> fn) = 0;
    virtual bool is_current() const = 0;
};

// What run_on_main gives for fn's result type: the value, or true for a void fn.
template <class R>
using MainThreadResult = std::conditional_t<std::is_void_v<R>, bool, R>;

// Runs fn on the main thread and waits for its result: directly when already there. Returns none
// when the main thread refused the work or dropped it unrun.
template <class Fn>
auto run_on_main(MainThread& main, Fn fn)
    -> std::optional<MainThreadResult<std::invoke_result_t<Fn>>> {
    using R = std::invoke_result_t<Fn>;
    if (main.is_current()) {
        if constexpr (std::is_void_v<R>) {
            fn();
            return true;
        } else {
            return fn();
        }
    }
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto future = task->get_future();
    // Only the queued work holds the task, so work dropped unrun breaks the promise.
    if (!main.post([task = std::move(task)] { (*task)(); })) return std::nullopt;
    try {
        if constexpr (std::is_void_v<R>) {
            future.get();
            return true;
        } else {
            return future.get();
        }
    } catch (const std::future_error&) {
        return std::nullopt;  // the queue was destroyed with the task in it
    }
}

}  // namespace zorvo
