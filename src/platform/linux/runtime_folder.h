#pragma once

#include <sys/types.h>

#include <filesystem>

#include "core/result.h"

namespace zorvo {

// The folder as a runtime folder of the given user, as the desktop's base directory rules want
// one: made with mode 0700 when missing; when present, used only if it is a real folder (not a
// link) owned by that user with mode 0700. Anything else is a Message error that names the folder
// and what is wrong with it, because another user could have made it to hold our lock or socket.
Result<std::filesystem::path> claim_private_folder(const std::filesystem::path& folder,
                                                   uid_t owner);

// $XDG_RUNTIME_DIR when it is set; else the private folder /tmp/app.zorvo.capture-<uid> of the
// current user (claim_private_folder).
Result<std::filesystem::path> runtime_folder();

}  // namespace zorvo
