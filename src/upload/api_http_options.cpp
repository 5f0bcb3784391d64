#include "upload/api_http_options.h"

namespace zorvo {

namespace {

// The service takes an upload in only after its proxy has buffered the whole body, then passes it
// on and stores it before it answers: a 1.17 GB upload was still being taken in a minute after
// its last byte went out, and was stored whole. Its answer may take as long again as the body
// takes to move at 5 MiB/s.
constexpr std::chrono::seconds kAnswerWaitPer100MiB{20};

// A small call's answer (the session check, the gallery, a post, the usage, the theme, an edit, a
// deletion) is a few KiB of JSON: a minute is well past any such answer still coming, and holds
// the command that waits for it no longer than the stall limit already could.
constexpr std::chrono::seconds kSmallCallLimit{60};

// An upload is given the time its body takes at 8 KiB/s, below the slowest real link's tens of
// KiB/s, and its answer's wait on top: only a link slower than that meets the limit.
constexpr uint64_t kSlowestUploadBytesPerSecond = 8 << 10;
constexpr std::chrono::seconds kSendingPer100MiB{(uint64_t{100} << 20) /
                                                 kSlowestUploadBytesPerSecond};

// Averaged over the stall window: a trickle of a few bytes a second is a stall, a slow link is not.
constexpr long kStallBelowBytesPerSecond = 1024;

}  // namespace

HttpClientOptions api_http_options() {
    HttpClientOptions options;
    options.allow_loopback_http = true;
    options.max_redirects = 0;
    options.connect_timeout = std::chrono::milliseconds(15000);
    options.low_speed_bytes = kStallBelowBytesPerSecond;
    options.low_speed_window = std::chrono::seconds(60);
    options.answer_wait_per_100_mib = kAnswerWaitPer100MiB;
    options.total_timeout = kSmallCallLimit;
    options.total_timeout_per_100_mib = kSendingPer100MiB + kAnswerWaitPer100MiB;
    options.path_as_written = true;
    return options;
}

}  // namespace zorvo
