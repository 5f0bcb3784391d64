#pragma once

#include "commands/dispatcher.h"

namespace zorvo {

// "updater_check", "updater_download_and_install", "updater_installed_by_package" and
// "process_restart", which only the main page may call.
void add_updater_commands(CommandTable& table);

}  // namespace zorvo
