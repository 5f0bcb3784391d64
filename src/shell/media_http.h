#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/asset_protocol.h"

namespace zorvo {

// Local videos for the pages' media player. The web view's player reads only http(s) and blob
// URLs, not the asset scheme, so the same files are also served over HTTP on the loopback
// interface, each URL carrying a secret token: "http://127.0.0.1:<port>/<token>/" followed by the
// percent-encoded absolute path (platform/linux/loopback_media_server.h serves them).

// Answers a request whose head (request line and headers, up to the empty line) is given. GET and
// HEAD only (405 otherwise, 400 for a head that cannot be read); a target without the token is
// 404, like a missing file, so the token cannot be probed; otherwise the asset scheme's answer for
// the path: the same scope, ranges and errors. Every answer closes the connection.
MediaHttpAnswer answer_media_http(const FilePlaces& scope, std::string_view token,
                                  std::string_view request_head);

}  // namespace zorvo
