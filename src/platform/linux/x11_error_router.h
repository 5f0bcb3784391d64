#pragma once

#include <memory>
#include <string>

#include "core/result.h"
#include "platform/linux/x11_headers.h"

namespace zorvo {

// Xlib reports protocol errors through one process-wide handler. The connections opened here have
// theirs counted (a failed request must not end the process); those of any other connection go
// to the handler that was there before, so the toolkit's own error traps keep working.

// Closes the connection and forgets its count.
struct DisplayCloser {
    void operator()(Display* d) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A connection of our own to the display (as for XOpenDisplay; empty means $DISPLAY), its errors
// counted from zero.
Result<DisplayPtr> open_display(const std::string& name);

// The protocol errors counted on one of those connections so far: a request failed when the
// count changed across it (after an XSync).
int x_error_count(Display* display);

}  // namespace zorvo
