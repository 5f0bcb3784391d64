/*
 * Implements TaskRuntime with an asio thread pool for quick tasks and timers and an ElasticPool
 * for long jobs, both held in a Pools struct. shutdown joins the worker pool before the blocking
 * pool, and the destructor calls it.
 */
#include "core/task_runtime.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include "core/elastic_pool.h"

namespace zorvo {

namespace {
// A long-job thread left idle this long ends; the next job starts a new one.
constexpr std::chrono::seconds kIdleLongJobThread{10};
}  // namespace

struct ThreadPoolRuntime::Pools {
    Pools(unsigned workers, size_t most_long_jobs)
        : workers(workers), blocking(most_long_jobs, kIdleLongJobThread) {}
    asio::thread_pool workers;
    ElasticPool blocking;
};

// A request for fewer than four workers is raised to four: 2 gives 4, while 8 stays 8.
ThreadPoolRuntime::ThreadPoolRuntime(unsigned workers, size_t most_long_jobs)
    : pools_(std::make_unique<Pools>(std::max(workers, 4u), most_long_jobs)) {}

ThreadPoolRuntime::~ThreadPoolRuntime() {
    shutdown();
}

void ThreadPoolRuntime::spawn(std::function<void()> fn) {
    asio::post(pools_->workers, std::move(fn));
}

void ThreadPoolRuntime::spawn_blocking_raw(std::function<void()> fn) {
    pools_->blocking.post(std::move(fn));
}

void ThreadPoolRuntime::after(std::chrono::milliseconds delay, std::function<void()> fn) {
    // The handler holds the shared timer, which keeps it alive until it fires. A wait that ends
    // with an error code drops fn unrun.
    auto timer = std::make_shared<asio::steady_timer>(pools_->workers, delay);
    timer->async_wait([timer, fn = std::move(fn)](const std::error_code& ec) {
        if (!ec) fn();
    });
}

void ThreadPoolRuntime::shutdown() {
    pools_->workers.join();
    pools_->blocking.join();
}

}  // namespace zorvo
