#pragma once

#include "core/result.h"

namespace zorvo {

// Launch at login, without arguments.
class Autostart {
  public:
    virtual ~Autostart() = default;
    virtual Status enable() = 0;
    virtual Status disable() = 0;
    virtual bool is_enabled() = 0;
};

}  // namespace zorvo
