#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "core/app_error.h"

namespace zorvo {

// What reading a small file found.
struct SmallFileRead {
    enum class State {
        Read,        // `text` holds the whole content
        Missing,     // nothing by that name
        NotAFile,    // a folder, a device, a pipe: never read
        TooLarge,    // a regular file above the limit: never read whole
        Unreadable,  // there, but opening or reading it failed: `problem` says why
    };
    State state = State::Missing;
    std::string text;
    std::optional<AppError> problem;
};

// Reads a regular file of at most `max_bytes`. Its size is taken before anything is read, so a
// huge file costs one stat, and a pipe or a device is never waited on.
SmallFileRead read_small_file(const std::filesystem::path& path, size_t max_bytes);

}  // namespace zorvo
