#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace zorvo {

// The async runtime: worker threads for the quick command tasks, a separate blocking pool for the
// long jobs (clip saving, finishing, exports, thumbnails, calls to the service), and timers.
// Nothing that waits for ffmpeg or the network runs on a worker: the presses, stops and reads
// the workers serve are answered at once whatever long work runs.
class TaskRuntime {
  public:
    virtual ~TaskRuntime() = default;
    // Starts fn on a worker; the caller does not wait.
    virtual void spawn(std::function<void()> fn) = 0;
    // Starts fn on the blocking pool, at once: a long job never waits for another.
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

// The most long jobs that run at once; more wait for a thread. Far above what the program starts
// (saves, finishings and thumbnails each keep their own bounds), it only stops a runaway.
constexpr size_t kMostLongJobs = 256;

// The runtime on an asio thread pool for the workers and an elastic pool for the long jobs.
// A short wait inside a worker is allowed (a screenshot waits for its capture there), so the
// worker pool is never smaller than four threads.
class ThreadPoolRuntime final : public TaskRuntime {
  public:
    explicit ThreadPoolRuntime(unsigned workers, size_t most_long_jobs = kMostLongJobs);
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
