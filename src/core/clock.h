#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace zorvo {

// The precise wall clock, read in 100-nanosecond units since 1601-01-01 UTC, the unit in which
// capture names and job ids are made.
class WallClock {
  public:
    virtual ~WallClock() = default;
    virtual int64_t now_filetime() = 0;
};

// The system's real-time clock.
class SystemWallClock final : public WallClock {
  public:
    int64_t now_filetime() override;
};

inline constexpr int64_t kFiletimeUnixEpoch = 116444736000000000;

// Unix nanoseconds of a clock reading, as a decimal text: 0 for readings before 1970. Exact for
// every int64 reading (the product does not fit 64 bits near the top of the range).
std::string unix_nanos_text(int64_t filetime);

// Unix milliseconds of a clock reading, as the pages' Date.now() counts: 0 before 1970.
inline int64_t unix_millis(int64_t filetime) {
    return filetime <= kFiletimeUnixEpoch ? 0 : (filetime - kFiletimeUnixEpoch) / 10'000;
}

// Hands out clock readings that never repeat and never go backwards, however the clock moves:
// each is the later of the clock and the previous one plus `step` 100-ns units.
class UniqueTimeSource {
  public:
    UniqueTimeSource(WallClock& clock, int64_t step) : clock_(clock), step_(step) {}
    int64_t next();

  private:
    WallClock& clock_;
    const int64_t step_;
    std::atomic<int64_t> last_{INT64_MIN};
};

}  // namespace zorvo
