#pragma once

#include <functional>

#include "core/result.h"
#include "platform/accelerator.h"

namespace zorvo {

// The desktop's global-shortcut facility. Every call is made on the main thread.
class GlobalShortcuts {
  public:
    // Called on the main thread for each press and each release of a registered shortcut. A
    // held key reports one press: repeats are not delivered.
    using Handler = std::function<void(const Accelerator& shortcut, bool pressed)>;

    virtual ~GlobalShortcuts() = default;
    virtual void set_handler(Handler handler) = 0;
    // Claims the shortcut; an error when another program (or this one) already holds it, or the
    // key does not exist on this keyboard.
    virtual Status register_shortcut(const Accelerator& shortcut) = 0;
    // Releases every shortcut this program holds.
    virtual void unregister_all() = 0;
};

}  // namespace zorvo
