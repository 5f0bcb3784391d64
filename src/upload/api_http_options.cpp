#include "upload/api_http_options.h"

namespace zorvo {

namespace {

// The service takes an upload in only after its proxy has buffered the whole body, then passes it
// on and stores it before it answers: a 1.17 GB upload was still being taken in a minute after
// its last byte went out, and was stored whole. Its answer may take as long again as the body
// takes to move at 5 MiB/s.
constexpr std::chrono::seconds kAnswerWaitPer100MiB{20};

}  // namespace

HttpClientOptions api_http_options() {
    HttpClientOptions options;
    options.allow_loopback_http = true;
    options.max_redirects = 0;
    options.connect_timeout = std::chrono::milliseconds(15000);
    options.low_speed_bytes = 1;
    options.low_speed_window = std::chrono::seconds(60);
    options.answer_wait_per_100_mib = kAnswerWaitPer100MiB;
    options.path_as_written = true;
    return options;
}

}  // namespace zorvo
