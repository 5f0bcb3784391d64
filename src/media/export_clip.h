#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "media/edit_spec.h"

namespace zorvo {

struct AppHandle;

// Renders the edit of a file in Zorvo's folders into a new capture file: the media folder when
// not for upload (then "local-saved"), the captures folder for upload (then one upload job with
// the settings' privacy). Runs the render on the blocking pool and waits; answers the new path.
// An animated WebP is refused ("Animated WebP is not supported") before anything runs.
Result<std::string> export_clip(AppHandle& app, std::string_view path, EditSpec spec, bool upload);

// Deletes a source clip that lies inside the local data folder (captures under review); any
// other path, or a file that does not exist, is left alone. Never fails.
void discard_clip(AppHandle& app, std::string_view path);

}  // namespace zorvo
