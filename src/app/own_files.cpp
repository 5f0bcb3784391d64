#include "app/own_files.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "core/path_within.h"
#include "core/unique_fd.h"

namespace zorvo {

namespace fs = std::filesystem;

namespace {

// Walks that saw an entry vanish are done again up to this many times in all; one that never
// sees the folders hold still cannot tell.
constexpr int kWalkAttempts = 4;

fs::path canonical_or_empty(const fs::path& folder) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(folder, ec);
    return ec ? fs::path() : canonical;
}

enum class Walk { Found, NotFound, Failed };

// A name the folder listed that no longer leads where it did: the entry vanished or was
// replaced while the walk went on.
bool vanished(int system_error) {
    return system_error == ENOENT || system_error == ENOTDIR || system_error == ELOOP;
}

struct Walker {
    const struct stat& target;
    int system_error = 0;
    bool saw_vanish = false;

    Walk failed(int error) {
        system_error = error;
        return Walk::Failed;
    }

    // The folder open in `folder` and everything beneath it; the names in `skipped` are left out.
    Walk walk(UniqueFd folder, const std::vector<std::string>& skipped) {
        DIR* listing = ::fdopendir(folder.get());
        if (listing == nullptr) return failed(errno);
        folder.release();
        Walk result = walk_listing(listing, skipped);
        ::closedir(listing);
        return result;
    }

    Walk walk_listing(DIR* listing, const std::vector<std::string>& skipped) {
        const int folder = ::dirfd(listing);
        for (;;) {
            errno = 0;
            dirent* entry = ::readdir(listing);
            if (entry == nullptr) return errno == 0 ? Walk::NotFound : failed(errno);
            const std::string name = entry->d_name;
            if (name == "." || name == ".." ||
                std::find(skipped.begin(), skipped.end(), name) != skipped.end()) {
                continue;
            }
            struct stat info {};
            if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                if (!vanished(errno)) return failed(errno);
                saw_vanish = true;
                continue;
            }
            if (same_identity(info, target)) return Walk::Found;
            if (!S_ISDIR(info.st_mode)) continue;
            UniqueFd inner(
                ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!inner) {
                if (!vanished(errno)) return failed(errno);
                saw_vanish = true;
                continue;
            }
            Walk below = walk(std::move(inner), {});
            if (below != Walk::NotFound) return below;
        }
    }
};

// One walk of one own folder.
Walk walk_own_folder(const OwnFolder& folder, Walker& walker) {
    // The folder itself is taken where its links lead, as the program takes it.
    UniqueFd top(::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder not made yet holds nothing.
    if (!top) return errno == ENOENT ? Walk::NotFound : walker.failed(errno);
    struct stat info {};
    if (::fstat(top.get(), &info) != 0) return walker.failed(errno);
    if (same_identity(info, walker.target)) return Walk::Found;
    return walker.walk(std::move(top), folder.shared_subfolders);
}

}  // namespace

bool same_identity(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool lies_in_own_folder(const fs::path& real, const std::vector<OwnFolder>& own) {
    for (const OwnFolder& folder : own) {
        fs::path canonical = canonical_or_empty(folder.path);
        if (canonical.empty() || !path_is_within(real, canonical)) continue;
        bool shared = std::any_of(
            folder.shared_subfolders.begin(), folder.shared_subfolders.end(),
            [&](const std::string& name) { return path_is_within(real, canonical / name); });
        if (!shared) return true;
    }
    return false;
}

OwnIdentity own_identity(const struct stat& target, const std::vector<OwnFolder>& own) {
    for (int attempt = 0; attempt < kWalkAttempts; ++attempt) {
        Walker walker{target};
        Walk result = Walk::NotFound;
        for (const OwnFolder& folder : own) {
            result = walk_own_folder(folder, walker);
            if (result != Walk::NotFound) break;
        }
        if (result == Walk::Found) return {OwnIdentity::Verdict::Own, 0};
        if (result == Walk::Failed) return {OwnIdentity::Verdict::Unknown, walker.system_error};
        if (!walker.saw_vanish) return {OwnIdentity::Verdict::NotOwn, 0};
    }
    return {OwnIdentity::Verdict::Unknown, EAGAIN};
}

}  // namespace zorvo
