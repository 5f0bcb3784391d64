#pragma once

#include <string_view>

#include "app/checked_file.h"
#include "core/result.h"

namespace zorvo {

// Removes the file that was checked, never what its name leads to by now. Its folder is opened
// along the checked path without following a link, and must be where the file was judged to lie
// and none of the program's own folders by identity; the entry it removes there must still be the
// checked file. Otherwise nothing is removed: a folder or entry that changed since the check is
// told with changed_while_read, one of the program's own as such. `named` is the path as the
// caller gave it, for the texts.
Status remove_checked_file(const FilePlaces& places, const CheckedFile& file,
                           std::string_view named);

}  // namespace zorvo
