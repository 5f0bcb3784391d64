#pragma once

#include <string>

#include "core/result.h"

namespace zorvo {

// Puts bytes on the desktop's clipboard as they are, offered under one media type (main thread):
// a picture file goes there without being decoded and encoded again for each program that pastes.
Status offer_on_clipboard(std::string bytes, const std::string& media_type);

}  // namespace zorvo
