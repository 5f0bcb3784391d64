// Prints the Videos folder that XdgFolders finds in the environment this program was started
// with, or "none". GLib reads user-dirs.dirs once per process: each case of a test runs one.
#include <cstdio>

#include "platform/linux/xdg_folders.h"

int main() {
    zorvo::XdgFolders folders;
    auto videos = folders.videos();
    std::printf("%s\n", videos ? videos->c_str() : "none");
    return 0;
}
