#include "core/folder_entries.h"

#include <cerrno>
#include <cstring>

namespace zorvo {

bool for_each_folder_entry(const std::filesystem::path& folder,
                           const std::function<void(int folder_fd, const char* name)>& visit,
                           const ReadFolderEntry& read_entry) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    const int fd = ::dirfd(dir);
    for (;;) {
        const long before = ::telldir(dir);
        errno = 0;
        dirent* entry = read_entry(dir);
        if (entry == nullptr) {
            // An entry that cannot be read is passed over when the listing has moved past it; an
            // error that leaves the position where it was would only repeat, so it ends the list.
            if (errno == 0 || ::telldir(dir) == before) break;
            continue;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        visit(fd, entry->d_name);
    }
    ::closedir(dir);
    return true;
}

}  // namespace zorvo
