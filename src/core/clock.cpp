/*
 * Reads the real-time clock in 100-ns units since 1601, turns readings into Unix nanoseconds, and
 * issues readings that rise from one call to the next on any thread.
 */
#include "core/clock.h"

#include <time.h>

#include <algorithm>
#include <limits>

namespace zorvo {

int64_t SystemWallClock::now_filetime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Each second is 10,000,000 units, nanoseconds are cut to whole 100-ns units, and the epoch
    // offset moves zero from 1970 to 1601.
    return kFiletimeUnixEpoch + static_cast<int64_t>(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100;
}

std::string unix_nanos_text(int64_t filetime) {
    if (filetime <= kFiletimeUnixEpoch) return "0";
    unsigned __int128 units = static_cast<unsigned __int128>(filetime - kFiletimeUnixEpoch);
    // Example: 15 units past the epoch give 0 seconds plus 15 × 100, so 1500 nanoseconds, printed
    // "1500".
    unsigned __int128 nanos = (units / 10'000'000) * 1'000'000'000 + (units % 10'000'000) * 100;
    std::string digits;
    while (nanos > 0) {
        digits.push_back(static_cast<char>('0' + static_cast<int>(nanos % 10)));
        nanos /= 10;
    }
    std::reverse(digits.begin(), digits.end());
    return digits;
}

int64_t UniqueTimeSource::next() {
    // Readings before 1970 all print as 0, so they count as the epoch itself.
    int64_t now = std::max(clock_.now_filetime(), kFiletimeUnixEpoch);
    int64_t last = last_.load();
    while (true) {
        // The floor stops at the int64 maximum rather than overflow; a failed compare-exchange
        // reloads last and the loop works it out again.
        int64_t floor = last > std::numeric_limits<int64_t>::max() - step_
                            ? std::numeric_limits<int64_t>::max()
                            : last + step_;
        int64_t issued = std::max(now, floor);
        if (last_.compare_exchange_weak(last, issued)) return issued;
    }
}

}  // namespace zorvo
