#pragma once

#include <dirent.h>

#include <filesystem>
#include <functional>

namespace zorvo {

// Reads the next entry of an open folder as readdir does: null at the end, or null with errno set
// when an entry cannot be read. Tests put a failing reader in its place.
using ReadFolderEntry = std::function<dirent*(DIR*)>;

// Calls `visit` with the folder's descriptor and the name of each of its entries ("." and ".."
// left out), in the order the system lists them; an entry that cannot be read is passed over and
// the listing goes on with the next. Returns false when the folder cannot be opened.
bool for_each_folder_entry(const std::filesystem::path& folder,
                           const std::function<void(int folder_fd, const char* name)>& visit,
                           const ReadFolderEntry& read_entry = ::readdir);

}  // namespace zorvo
