#pragma once

#include <set>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "core/json.h"

namespace zorvo {

// Reads settings from JSON text: an object (any key order, unknown keys skipped, each known key
// at most once) or an array of the values in field order. Refusals carry the reason.
Result<Settings> settings_from_text(std::string_view text);

// The same rules for an already parsed value. `duplicate_keys` are the JSON pointers of keys
// repeated in the text it came from, if known.
Result<Settings> settings_from_json(const Json& value,
                                    const std::set<std::string>& duplicate_keys = {});

Json settings_to_json(const Settings& settings);
// The file's form: two-space indentation, no final line break.
std::string settings_to_pretty_text(const Settings& settings);
// The command result's form.
std::string settings_to_compact_text(const Settings& settings);

}  // namespace zorvo
