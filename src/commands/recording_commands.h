#pragma once

#include "commands/dispatcher.h"

namespace zorvo {

// start_recording, stop_recording, start_buffer, stop_buffer, save_clip, get_settings,
// take_settings_notice, take_file_notices and set_settings.
void add_recording_commands(CommandTable& table);

}  // namespace zorvo
