#pragma once

#include "commands/dispatcher.h"

namespace zorvo {

// The table of every page-facing command the program has.
CommandTable build_command_table();

}  // namespace zorvo
