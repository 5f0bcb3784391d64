#include "upload/api_http_options.h"

namespace zorvo {

HttpClientOptions api_http_options() {
    HttpClientOptions options;
    options.allow_loopback_http = true;
    options.max_redirects = 0;
    options.connect_timeout = std::chrono::milliseconds(15000);
    options.low_speed_bytes = 1;
    options.low_speed_window = std::chrono::seconds(60);
    options.path_as_written = true;
    return options;
}

}  // namespace zorvo
