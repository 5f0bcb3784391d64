#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace zorvo::bench {

// The median and 95th percentile of a call's wall time, in milliseconds.
struct Stats {
    double p50, p95;
};

// Runs `fn` `times` times (at least once) and times each run.
template <class Fn>
Stats repeat(int times, Fn fn) {
    std::vector<double> samples;
    for (int i = 0; i < std::max(times, 1); ++i) {
        auto start = std::chrono::steady_clock::now();
        fn();
        samples.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 95 / 100]};
}

}  // namespace zorvo::bench
