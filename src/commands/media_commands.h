#pragma once

#include "commands/dispatcher.h"

namespace zorvo {

// export_clip, discard_clip, prepare_preview, local_thumbnail and the local library commands.
void add_media_commands(CommandTable& table);

}  // namespace zorvo
