#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zorvo {

// A pool for long jobs (ffmpeg runs, network calls, finishings) that never makes one job wait
// for another: a job that finds no idle thread gets a new one, up to `max_threads`; a thread idle
// for `idle_limit` ends. The jobs' own bounds (how many saves or thumbnails run at once) are
// kept by the jobs, not by the pool's size.
class ElasticPool {
  public:
    ElasticPool(size_t max_threads, std::chrono::milliseconds idle_limit);
    ~ElasticPool();
    ElasticPool(const ElasticPool&) = delete;
    ElasticPool& operator=(const ElasticPool&) = delete;

    void post(std::function<void()> job);
    // Waits for every posted job to end, then ends the threads. Jobs posted meanwhile still run.
    void join();

  private:
    void serve();
    // Joins the threads that ended by themselves; called with the lock held.
    void reap_ended_locked(std::vector<std::thread>& out);

    const size_t max_threads_;
    const std::chrono::milliseconds idle_limit_;
    std::mutex mutex_;
    std::condition_variable work_or_stop_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::vector<std::thread::id> ended_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace zorvo
