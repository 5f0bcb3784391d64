#pragma once

#include <optional>
#include <string>

#include "capture/region.h"
#include "core/json.h"
#include "core/result.h"

namespace zorvo {

struct AppHandle;

// Opens the region selector: "record" selects an area recording, anything else a region
// screenshot, for which the desktop is frozen first (our own windows hidden) into memory and a
// "region-freeze-<ms>.png" file. The overlay is placed over all monitors, shown and focused.
Status open_region_overlay(AppHandle& app, const std::optional<std::string>& mode);

// The frozen image's path, or null in record mode or before any freeze.
Json region_freeze(AppHandle& app);

// The monitors in the overlay page's CSS pixels relative to the bounding box of all monitors.
Result<Json> region_monitors(AppHandle& app);

// Hides the overlay and shows the main window again when opening the overlay hid it.
Status close_region_overlay(AppHandle& app);

// The user's selection: an area recording in record mode, else a region screenshot of the
// frozen desktop (or of a new capture when none is frozen), routed like every capture.
Status region_selected(AppHandle& app, const Region& region);

}  // namespace zorvo
