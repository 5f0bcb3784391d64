#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/path_scope.h"
#include "core/result.h"
#include "core/unique_fd.h"

namespace zorvo {

struct AppHandle;

// Where the files a page or the user names may be read from.
struct FilePlaces {
    // The folders a file must lie in, links resolved; nullopt when it may lie anywhere. Left
    // unset it is an empty list, in which no file lies.
    std::optional<std::vector<std::filesystem::path>> roots{std::in_place};
    // Never handed out, by place or by identity: a hard link elsewhere is the same file.
    std::vector<OwnFolder> own;
};

// The pages' files: the file scope (file_scope_roots) without the program's own files.
FilePlaces page_file_places(AppHandle& app);
// A file the user picked: any place but the program's own files.
FilePlaces picked_file_places(AppHandle& app);

// A file opened once for reading, with what was found of the opened file.
struct CheckedFile {
    UniqueFd fd;
    // Where the opened file lies, every link resolved.
    std::filesystem::path real_path;
    uint64_t size = 0;
};

// Why a named file was not opened.
enum class FileRefusal {
    Missing,     // the name leads to no file
    NotAFile,    // a folder, a device, a pipe, or a file with no name in any folder
    OutOfPlace,  // outside the places' roots
    Private,     // one of the program's own files
    Unreadable,  // the system would not open it
    Unverified,  // the program's own folders could not be walked to tell it from their files
    Changed,     // the name led to another file while the one it named was opened
};

// A named file that was not opened, and why.
struct FileRefused {
    FileRefusal why;
    int system_error;  // errno of Missing, Unreadable and Unverified; 0 for the others
};

// The file opened, or why it was not.
using FileOpening = std::variant<CheckedFile, FileRefused>;

// Opens what the path names, links followed, and judges the file that was opened, not the name:
// a regular file with a name in some folder, whose real path lies in the places, and which is
// none of the program's own files, by where it lies and by its identity. Readers read from the
// descriptor, so a name that leads elsewhere by then changes nothing. A path that is not absolute
// is out of place unless any place will do (no roots). A file that could not be told from the
// program's own files is refused.
FileOpening open_checked_file(const FilePlaces& places, std::string_view path);

// The same, for the roads that report in words: a Message naming the path for a file out of
// place, no regular file, one of the program's own or a name that changed while it was read; the
// system's own error when the file cannot be opened.
Result<CheckedFile> open_file_in(const FilePlaces& places, std::string_view path);
// Within the pages' places (page_file_places).
Result<CheckedFile> open_page_file(AppHandle& app, std::string_view path);

// A file the user picked from anywhere, opened for reading as an upload takes it. Refused with a
// Message naming the path when it cannot be opened, when it is no regular file with a name in
// some folder (a folder, a device, a pipe, a memory file or a deleted one), or when it is one of
// the program's own files.
Result<UniqueFd> open_picked_file(AppHandle& app, std::string_view path);

// A refusal in words, naming the path, for a road whose files would then be `done` ("read",
// "deleted"); none for Missing and Unreadable, which the system's own error tells.
std::optional<AppError> refusal_in_words(const FileRefused& refused, std::string_view named,
                                         std::string_view done);
// The refusal of a file that was no longer the one judged by the time it was acted on.
AppError changed_while_read(std::string_view named);

}  // namespace zorvo
