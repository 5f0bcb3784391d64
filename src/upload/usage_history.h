#pragma once

#include "core/json.h"
#include "core/result.h"

namespace zorvo {

struct AppHandle;

// The answer of GET /usage-history read strictly and written again in the fixed key order.
Result<Json> usage_history_from_answer(const Json& document);

Result<Json> get_usage_history(AppHandle& app);

}  // namespace zorvo
