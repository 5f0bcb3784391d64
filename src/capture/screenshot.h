#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "capture/frozen_capture.h"
#include "capture/region.h"
#include "core/result.h"
#include "platform/screen_source.h"

namespace zorvo {

struct AppHandle;

// Writes the image as a PNG file, whole or cropped to the region ("invalid region" when the crop
// is empty).
Status save_screenshot_png(const FrozenCapture& image, double scale,
                           const std::optional<Region>& region, const std::filesystem::path& path);

// capture_desktop, then save_screenshot_png with the capture's own scale.
Status capture_screenshot(ScreenSource& screens, const std::optional<Region>& region,
                          const std::filesystem::path& path);

// Hides our windows, waits for the display to show the desktop without them, captures every
// monitor (cropped to the region in "region" mode), shows the main window again when it was
// visible, and routes the file. Returns the file's path.
Result<std::string> take_screenshot(AppHandle& app, const std::string& mode,
                                    const std::optional<Region>& region);

}  // namespace zorvo
