#include "core/task_runtime.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

namespace zorvo {

struct ThreadPoolRuntime::Pools {
    Pools(unsigned workers, unsigned blocking) : workers(workers), blocking(blocking) {}
    asio::thread_pool workers;
    asio::thread_pool blocking;
};

ThreadPoolRuntime::ThreadPoolRuntime(unsigned workers, unsigned blocking_threads)
    : pools_(std::make_unique<Pools>(std::max(workers, 4u), std::max(blocking_threads, 2u))) {}

ThreadPoolRuntime::~ThreadPoolRuntime() {
    shutdown();
}

void ThreadPoolRuntime::spawn(std::function<void()> fn) {
    asio::post(pools_->workers, std::move(fn));
}

void ThreadPoolRuntime::spawn_blocking_raw(std::function<void()> fn) {
    asio::post(pools_->blocking, std::move(fn));
}

void ThreadPoolRuntime::after(std::chrono::milliseconds delay, std::function<void()> fn) {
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
