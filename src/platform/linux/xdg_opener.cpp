/*
 * Starts xdg-open as a detached child for paths, addresses and folders, refusing relative paths
 * and addresses that url_may_be_opened rejects.
 */
#include "platform/linux/xdg_opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>
#include <vector>

#include "shell/page_permissions.h"

extern char** environ;

namespace zorvo {

Status spawn_detached(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // posix_spawnp takes non-const pointers; the strings of argv stay alive for the whole call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // The p variant looks args[0] up on PATH; posix_spawnp returns its error number instead of
    // setting errno.
    int error = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (error != 0) return error_from_errno(error);
    // One detached thread per child waits for it, so an exited child does not stay a zombie while
    // the caller goes on.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return {};
}

Status XdgOpener::open_path(const std::filesystem::path& path) {
    // Only absolute paths are handed to xdg-open.
    if (!path.is_absolute()) return AppError::message("Not allowed to open path " + path.string());
    return spawn_detached({"xdg-open", path.string()});
}

Status XdgOpener::open_url(std::string_view url) {
    if (!url_may_be_opened(url)) return AppError::message(url_not_allowed_text(url));
    return spawn_detached({"xdg-open", std::string(url)});
}

Status XdgOpener::reveal(const std::filesystem::path& path) {
    if (!path.is_absolute()) return AppError::message("Not allowed to open path " + path.string());
    return spawn_detached({"xdg-open", path.parent_path().string()});
}

}  // namespace zorvo
