/*
 * Gives the program a runtime folder. It takes XDG_RUNTIME_DIR as it stands, or else a per-user
 * folder under /tmp that is accepted only after lstat shows a real directory owned by the user
 * with mode 0700. Every refusal goes through one helper that names the folder and the reason.
 */
#include "platform/linux/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zorvo {

namespace fs = std::filesystem;

Result<fs::path> claim_private_folder(const fs::path& folder, uid_t owner) {
    auto refuse = [&](const std::string& why) {
        return AppError::message("the runtime folder " + folder.string() + " " + why +
                                 "; Zorvo does not use it");
    };
    // A successful mkdir means this call made the folder, so only then is the mode forced to
    // exactly 0700. EEXIST falls through to the same checks, so a folder made now and one made
    // earlier are both checked.
    if (::mkdir(folder.c_str(), 0700) == 0) {
        // The mode the process's umask may have narrowed, exactly.
        if (::chmod(folder.c_str(), 0700) != 0) return refuse(std::strerror(errno));
    } else if (errno != EEXIST) {
        return refuse(std::string("cannot be made: ") + std::strerror(errno));
    }
    struct stat status {};
    // lstat, not stat, so a symbolic link is reported as a link rather than followed to its
    // target.
    if (::lstat(folder.c_str(), &status) != 0) return refuse(std::strerror(errno));
    if (S_ISLNK(status.st_mode)) return refuse("is a symbolic link");
    if (!S_ISDIR(status.st_mode)) return refuse("is not a folder");
    if (status.st_uid != owner) {
        return refuse("belongs to user " + std::to_string(status.st_uid) + ", not to user " +
                      std::to_string(owner));
    }
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits, so a folder at 0755 is
    // refused as "has mode 0755 instead of 0700".
    if ((status.st_mode & 07777) != 0700) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(status.st_mode & 07777));
        return refuse(std::string("has mode ") + mode + " instead of 0700");
    }
    return folder;
}

Result<fs::path> runtime_folder() {
    // An empty value counts as unset; a set value is returned without the checks the /tmp folder
    // gets.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime) {
        return fs::path(runtime);
    }
    uid_t user = ::getuid();
    return claim_private_folder(fs::path("/tmp") / ("app.zorvo.capture-" + std::to_string(user)),
                                user);
}

}  // namespace zorvo
