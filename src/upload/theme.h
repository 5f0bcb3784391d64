#pragma once

#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace zorvo {

struct AppHandle;

// Stores the accent theme at the service, then reads the account again; answers AuthStatus.
Result<Json> set_theme(AppHandle& app, std::string_view theme);

}  // namespace zorvo
