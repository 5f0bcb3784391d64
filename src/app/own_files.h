#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "app/path_scope.h"

namespace zorvo {

// In one of the program's own folders and none of the subfolders it shares, by where the file
// lies (every link resolved). The shared subfolders are taken as named: one that is a link to
// elsewhere shares nothing of the folder it leads back into.
bool lies_in_own_folder(const std::filesystem::path& real, const std::vector<OwnFolder>& own);

// Whether two looks at files saw the same one: the same device and inode.
bool same_identity(const struct stat& a, const struct stat& b);

// What a walk of the program's own folders found of a file or folder.
struct OwnIdentity {
    enum class Verdict {
        NotOwn,   // no entry of the own folders is it
        Own,      // an own folder, or an entry in one, is it
        Unknown,  // the walk could not be done: it may be
    };
    Verdict verdict = Verdict::Unknown;
    int system_error = 0;  // why the walk could not be done
};

// Whether an own folder (but the subfolders it shares), or anything beneath it, is the file or
// folder `target` by identity (device and inode): a hard link, a bind mount or any other second
// way to one of the program's files passes every check of where it lies. Links are not followed.
// An entry that vanishes while the folders are walked makes the walk start again, a bounded
// number of times, since what it held may have moved to where the walk has already been; any
// failure of the walk answers Unknown.
OwnIdentity own_identity(const struct stat& target, const std::vector<OwnFolder>& own);

}  // namespace zorvo
