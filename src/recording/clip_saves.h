#pragma once

#include <chrono>

#include "core/result.h"

namespace zorvo {

struct AppHandle;

// A press joins a waiting clip while the joined clip stays within the clip length and this much
// more; a press beyond it is refused in words.
constexpr std::chrono::minutes kLongestJoin{5};

// A press of "save clip" (the hotkey, the HUD or the tray), on the blocking pool. Its footage ends
// at the press whatever runs: the segment in progress ends and the clip's segments are pinned at
// once. One save runs at a time and one waits; a press that comes while one waits joins it (the
// waiting clip then ends at the newest press and holds both, and the user is told at once), and a
// press that would make it longer than the clip length and kLongestJoin is refused at once.
// Returns when its clip is saved, with save_last_clip's errors.
Status save_last_clip_job(AppHandle& app, std::chrono::steady_clock::time_point pressed =
                                              std::chrono::steady_clock::now());

}  // namespace zorvo
