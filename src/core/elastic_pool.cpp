#include "core/elastic_pool.h"

#include <algorithm>

namespace zorvo {

ElasticPool::ElasticPool(size_t max_threads, std::chrono::milliseconds idle_limit)
    : max_threads_(std::max<size_t>(max_threads, 1)), idle_limit_(idle_limit) {}

ElasticPool::~ElasticPool() {
    join();
}

void ElasticPool::post(std::function<void()> job) {
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(mutex_);
        reap_ended_locked(ended);
        queue_.push_back(std::move(job));
        // Every queued job beyond the idle threads gets a thread of its own while there is room.
        if (queue_.size() > idle_ && threads_.size() < max_threads_) {
            threads_.emplace_back([this] { serve(); });
        } else {
            work_or_stop_.notify_one();
        }
    }
    for (auto& thread : ended) thread.join();
}

void ElasticPool::serve() {
    std::unique_lock lock(mutex_);
    while (true) {
        ++idle_;
        bool woke =
            work_or_stop_.wait_for(lock, idle_limit_, [&] { return !queue_.empty() || stopping_; });
        --idle_;
        if (queue_.empty()) {
            if (stopping_ || !woke) break;
            continue;
        }
        auto job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
    }
    // Stopping joins every thread itself; otherwise this one is joined by a later post or join.
    if (!stopping_) ended_.push_back(std::this_thread::get_id());
}

void ElasticPool::reap_ended_locked(std::vector<std::thread>& out) {
    for (auto id : ended_) {
        auto found = std::find_if(threads_.begin(), threads_.end(),
                                  [&](const std::thread& t) { return t.get_id() == id; });
        if (found == threads_.end()) continue;
        out.push_back(std::move(*found));
        threads_.erase(found);
    }
    ended_.clear();
}

void ElasticPool::join() {
    std::vector<std::thread> all;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        reap_ended_locked(all);
        work_or_stop_.notify_all();
    }
    // A job still running may post more; those run before its thread ends, as the queue empties
    // before any thread leaves.
    while (true) {
        std::vector<std::thread> running;
        {
            std::lock_guard lock(mutex_);
            reap_ended_locked(all);
            running.swap(threads_);
        }
        if (running.empty()) break;
        for (auto& thread : running) thread.join();
    }
    for (auto& thread : all) thread.join();
    std::lock_guard lock(mutex_);
    stopping_ = false;
}

}  // namespace zorvo
