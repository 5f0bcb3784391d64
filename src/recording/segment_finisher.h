#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "recording/buffer_segment.h"

namespace zorvo {

// Finishes a run's ended segments in order on a thread of its own: stops each one's capture, cuts
// and muxes its sound, waits for its file and lists it, then answers the saves that waited for
// its end. The destructor finishes what was pushed and joins the thread.
class SegmentFinisher {
  public:
    explicit SegmentFinisher(RunContext& ctx);
    ~SegmentFinisher();
    SegmentFinisher(const SegmentFinisher&) = delete;
    SegmentFinisher& operator=(const SegmentFinisher&) = delete;

    void push(BufferSegment seg);

  private:
    void answer_cuts(uint64_t answers);
    void loop();

    RunContext& ctx_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<BufferSegment> queue_;
    bool closed_ = false;
    std::thread thread_;
};

}  // namespace zorvo
