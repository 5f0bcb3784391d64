#pragma once

#include "commands/dispatcher.h"

namespace zorvo {

// take_screenshot, the two screen-permission commands and the region selector's five commands.
void add_capture_commands(CommandTable& table);

}  // namespace zorvo
