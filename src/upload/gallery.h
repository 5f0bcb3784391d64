#pragma once

#include <chrono>

#include "core/json.h"
#include "core/result.h"

namespace zorvo {

struct AppHandle;

inline constexpr std::chrono::seconds kGalleryCacheAge{30};

// The answer of GET /uploads as GalleryItem objects, read strictly.
Result<Json> gallery_items_from_answer(const Json& document);

// The latest 24 uploads, from the 30-second cache unless forced. `now` is the monotonic clock.
Result<Json> list_gallery(
    AppHandle& app, bool force,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace zorvo
