#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace zorvo {

// Delivers named events with a JSON payload (already serialized, once) to the pages.
class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual Status emit_all(std::string_view event, const std::string& payload_json) = 0;
    virtual Status emit_to(std::string_view window_label, std::string_view event,
                           const std::string& payload_json) = 0;
};

}  // namespace zorvo
