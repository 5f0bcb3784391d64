#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace zorvo {

// The async runtime: worker threads for command tasks, a separate blocking pool for the long
// jobs a task waits for (clip saving, finishing, exports, thumbnails), and timers.
class TaskRuntime {
  public:
    virtual ~TaskRuntime() = default;
    // Starts fn on a worker; the caller does not wait.
    virtual void spawn(std::function<void()> fn) = 0;
    // Starts fn on the blocking pool.
    virtual void spawn_blocking_raw(std::function<void()> fn) = 0;
    // Runs fn on a worker once the delay has passed.
    virtual void after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;

    // Runs fn on the blocking pool; the future gives its result.
    template <class Fn>
    auto spawn_blocking(Fn fn) -> std::future<std::invoke_result_t<Fn>> {
        using R = std::invoke_result_t<Fn>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
        auto future = task->get_future();
        spawn_blocking_raw([task] { (*task)(); });
        return future;
    }
};

// The runtime on asio thread pools. Blocking inside a worker is allowed (a screenshot waits for
// its capture there), so the worker pool is never smaller than four threads.
class ThreadPoolRuntime final : public TaskRuntime {
  public:
    ThreadPoolRuntime(unsigned workers, unsigned blocking_threads);
    ~ThreadPoolRuntime() override;

    void spawn(std::function<void()> fn) override;
    void spawn_blocking_raw(std::function<void()> fn) override;
    void after(std::chrono::milliseconds delay, std::function<void()> fn) override;

    // Waits for the queued work to finish and stops the threads.
    void shutdown();

  private:
    struct Pools;
    std::unique_ptr<Pools> pools_;
};

}  // namespace zorvo
