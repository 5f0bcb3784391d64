#include "commands/all_commands.h"

#include "commands/capture_commands.h"

namespace zorvo {

CommandTable build_command_table() {
    CommandTable table;
    // Each subsystem's adapters add their commands here.
    add_capture_commands(table);
    return table;
}

}  // namespace zorvo
