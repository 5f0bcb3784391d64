#pragma once

#include "commands/dispatcher.h"

namespace zorvo {

// The shell's own page-facing command: set_hotkey_capture.
void add_shell_commands(CommandTable& table);

}  // namespace zorvo
