#include "http/http_client_options.h"

namespace zorvo {

namespace {

constexpr uint64_t kHundredMiB = uint64_t{100} << 20;

}  // namespace

std::chrono::seconds answer_wait(const HttpClientOptions& options, uint64_t body_bytes) {
    return options.low_speed_window +
           std::chrono::seconds(options.answer_wait_per_100_mib.count() * body_bytes / kHundredMiB);
}

}  // namespace zorvo
