// The limits of the upload client's calls: a small call lets its command go within tens of
// seconds, and an upload over a slow but moving link is never cut off, however large it is.
#include "upload/api_http_options.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace zorvo {
namespace {

using namespace std::chrono_literals;

TEST(ApiHttpOptions, ASmallCallsLimitIsTensOfSeconds) {
    const HttpClientOptions options = api_http_options();
    // No body (GET, DELETE), and the few hundred bytes of a JSON body at most.
    for (uint64_t body_bytes : {uint64_t{0}, uint64_t{512}}) {
        EXPECT_GE(total_timeout_for(options, body_bytes), 10s) << body_bytes;
        EXPECT_LE(total_timeout_for(options, body_bytes), 120s) << body_bytes;
    }
}

TEST(ApiHttpOptions, AnUploadsLimitGrowsWithItsSize) {
    const HttpClientOptions options = api_http_options();
    // A slow link's rate: well above a stall, far below any usual uplink.
    constexpr uint64_t kSlowLinkBytesPerSecond = 10 << 10;
    for (uint64_t body_bytes :
         {uint64_t{1} << 20, uint64_t{100} << 20, uint64_t{1} << 30, uint64_t{8} << 30}) {
        const std::chrono::seconds sending(body_bytes / kSlowLinkBytesPerSecond);
        EXPECT_GE(total_timeout_for(options, body_bytes),
                  sending + answer_wait(options, body_bytes))
            << body_bytes;
    }
}

}  // namespace
}  // namespace zorvo
