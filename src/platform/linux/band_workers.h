#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zorvo {

// The first row of each of `bands` horizontal bands of a picture `height` rows high, plus the
// height at the end. Band heights are even, so every band holds whole rows of 4:2:0 chroma.
std::vector<int> even_band_tops(int height, unsigned bands);

// Runs one job on several bands at the same time: the calling thread takes band 0 and a worker
// thread of its own each other band. The workers live as long as the object.
class BandWorkers {
  public:
    BandWorkers(size_t bands, std::function<void(size_t band)> job);
    ~BandWorkers();
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;

    // Runs the job on every band and returns once all are done. What the caller wrote before
    // is seen by every band.
    void run();

  private:
    void worker(size_t band);

    std::function<void(size_t)> job_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    uint64_t generation_ = 0;
    size_t pending_ = 0;
    bool quit_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace zorvo
