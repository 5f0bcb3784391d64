/*
 * Scales the per-100 MiB allowances by a body's size and adds them to the fixed limits.
 */
#include "http/http_client_options.h"

namespace zorvo {

namespace {

constexpr uint64_t kHundredMiB = uint64_t{100} << 20;

std::chrono::seconds for_the_body(std::chrono::seconds per_100_mib, uint64_t body_bytes) {
    // Multiplying before dividing keeps part-chunks: 30 s per 100 MiB with a 50 MiB body gives 15
    // s, truncated.
    return std::chrono::seconds(per_100_mib.count() * body_bytes / kHundredMiB);
}

}  // namespace

std::chrono::seconds answer_wait(const HttpClientOptions& options, uint64_t body_bytes) {
    return options.low_speed_window + for_the_body(options.answer_wait_per_100_mib, body_bytes);
}

std::chrono::seconds total_timeout_for(const HttpClientOptions& options, uint64_t body_bytes) {
    return options.total_timeout + for_the_body(options.total_timeout_per_100_mib, body_bytes);
}

}  // namespace zorvo
