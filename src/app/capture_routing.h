#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorvo {

struct AppHandle;

// What a capture file's extension says of it: after the last point of the file name, lowercased.
enum class ReviewKind { None, Video, Image };
ReviewKind review_kind(std::string_view path);

// Places the capture toast at the bottom right of its monitor, shows it and sends it the status.
// Without the toast window nothing is sent.
void show_capture_preview(AppHandle& app, std::string path, std::string status,
                          std::optional<std::string> url);

// Routes a finished capture: saved on disk (toast and "local-saved"), offered for review
// ("review-clip"), or uploaded with the settings' privacy. Never fails.
void after_capture(AppHandle& app, const std::string& path);

}  // namespace zorvo
