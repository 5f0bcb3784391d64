#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.h"

namespace zorvo {

// Replaces the file as a whole: the text goes to a temporary file beside it, is flushed to disk,
// and is renamed over the target, so a reader or a crash sees the old text or the new, never a
// part. `mode` sets the new file's permissions.
Status write_file_atomically(const std::filesystem::path& path, std::string_view text,
                             unsigned mode = 0644);

// As write_file_atomically, for a file that must not exist yet: when something has that name, it
// stays as it is and the error is the system's "File exists".
Status create_file_atomically(const std::filesystem::path& path, std::string_view text,
                              unsigned mode = 0644);

// Whether a placement may take a name that something already has.
enum class IfTaken { Replace, Refuse };

// Gives a file written in full under another name (its own beside `path`, or one in another folder
// of the same file system) the name `path` so that it is there, whole, after a power cut: its data
// flushed to the disk, renamed (over what has the name, or refused with the system's "File
// exists"), and the folders of both names flushed. Only then may a caller tell the user of it or
// remove what it was made from. On failure `written` keeps its name.
Status place_durably(const std::filesystem::path& written, const std::filesystem::path& path,
                     IfTaken if_taken = IfTaken::Replace);

// As place_durably, replacing, for a file written under a name of its own beside `path` (one the
// library does not list); on failure the written file is removed.
Status place_written_file(const std::filesystem::path& written, const std::filesystem::path& path);

// Moves a whole file to `to`, which nothing may have ("File exists"), as place_durably does; onto
// another file system by a copy written beside `to` and placed the same way, after which `from` is
// removed. On failure `from` stays as it was.
Status move_durably(const std::filesystem::path& from, const std::filesystem::path& to);

// The error of a failed write into `folder`: a full disk or a used-up quota in words that name the
// folder whole, any other error as error_from_errno.
AppError error_from_write(int errno_value, const std::filesystem::path& folder);

// ENOSPC or EDQUOT when the text says that a disk is full or a quota used up, in the system's
// words (a library's or a program's message that holds them) or in error_from_write's; none when
// it says neither.
std::optional<int> no_room_said_in(std::string_view text);

// Gives `from` the name `to` unless something already has it ("File exists").
Status rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// The same by a hard link under the new name and the removal of the old one, for file systems
// whose rename cannot refuse to replace (NFS, for one). On failure `from` keeps its name.
Status move_by_link(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the temporary files that writes of `file` and of the files named after it (its name and
// a suffix) left beside it when their process ended before the rename: only those whose process is
// gone and that have not changed for far longer than any write takes, so that the write of a
// process still running, also one this one cannot see (in a sandbox, on another machine sharing
// the folder), can finish.
void remove_stale_temporaries(const std::filesystem::path& file);

// Reads a whole file.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace zorvo
