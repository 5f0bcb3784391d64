#include "commands/all_commands.h"

namespace zorvo {

CommandTable build_command_table() {
    CommandTable table;
    // Each subsystem's adapters add their commands here.
    return table;
}

}  // namespace zorvo
