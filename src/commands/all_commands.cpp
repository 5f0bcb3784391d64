/*
 * Builds the single command table that dispatch_command searches, with each subsystem registering
 * its own entries into it.
 */
#include "commands/all_commands.h"

#include "commands/capture_commands.h"
#include "commands/media_commands.h"
#include "commands/recording_commands.h"
#include "commands/shell_commands.h"
#include "commands/updater_commands.h"
#include "commands/upload_commands.h"

namespace zorvo {

CommandTable build_command_table() {
    CommandTable table;
    // Each subsystem's adapters add their commands here.
    add_media_commands(table);
    add_upload_commands(table);
    add_shell_commands(table);
    add_capture_commands(table);
    add_updater_commands(table);
    add_recording_commands(table);
    return table;
}

}  // namespace zorvo
