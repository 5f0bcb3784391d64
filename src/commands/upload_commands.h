#pragma once

#include "commands/dispatcher.h"

namespace zorvo {

// The upload client's page commands: sign-in, theme, uploads, gallery, posts and usage.
void add_upload_commands(CommandTable& table);

}  // namespace zorvo
