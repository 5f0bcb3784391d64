#pragma once

#include "platform/linux/web_shell.h"

namespace zorvo {

// The desktop program on GTK and X11: one instance, the four windows, tray, hotkeys, start-up
// and the event loop. Returns the exit code.
int run_program(int argc, char** argv, WebShellOptions options);

}  // namespace zorvo
