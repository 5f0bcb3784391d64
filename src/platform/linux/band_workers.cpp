/*
 * Cuts a picture's rows into even bands and runs one job on each band at the same time, with the
 * caller taking band 0 and a lasting thread each other band. run raises generation_ under the
 * mutex and wakes every worker. Each worker runs the job once per new generation, counts pending_
 * down, and the last to finish wakes run, which waits for zero.
 */
#include "platform/linux/band_workers.h"

#include <algorithm>

namespace zorvo {

std::vector<int> even_band_tops(int height, unsigned bands) {
    const int count = int(std::max(1u, bands));
    // The per-band share is rounded up and then made even, at least 2. Height 1080 in 4 bands
    // gives 270; height 7 in 2 bands gives 4, so the tops are 0, 4, 7 and the last band is
    // shorter.
    const int band_height = std::max(2, ((height + count - 1) / count + 1) & ~1);
    std::vector<int> tops;
    for (int top = 0; top < height; top += band_height) tops.push_back(top);
    tops.push_back(height);
    return tops;
}

BandWorkers::BandWorkers(size_t bands, std::function<void(size_t band)> job)
    : job_(std::move(job)) {
    for (size_t band = 1; band < bands; ++band)
        workers_.emplace_back(&BandWorkers::worker, this, band);
}

BandWorkers::~BandWorkers() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    start_.notify_all();
    for (auto& w : workers_) w.join();
}

void BandWorkers::worker(size_t band) {
    uint64_t seen = 0;
    while (true) {
        {
            std::unique_lock lock(mutex_);
            // Comparing with the generation last seen, rather than using a flag, lets a worker
            // that wakes late still run exactly once per run call.
            start_.wait(lock, [&] { return quit_ || generation_ != seen; });
            if (quit_) return;
            seen = generation_;
        }
        job_(band);
        {
            std::lock_guard lock(mutex_);
            if (--pending_ == 0) done_.notify_one();
        }
    }
}

void BandWorkers::run() {
    // One band is the calling thread's alone: no lock and no wake-up for a frame.
    if (workers_.empty()) {
        job_(0);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        pending_ = workers_.size();
        ++generation_;
    }
    start_.notify_all();
    job_(0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return pending_ == 0; });
}

}  // namespace zorvo
