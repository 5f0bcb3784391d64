#pragma once

#include <optional>
#include <variant>

#include "app/checked_file.h"

namespace zorvo::testing {

// Why a named file was refused; nothing when it was opened.
inline std::optional<FileRefusal> refusal_of(const FileOpening& opening) {
    if (const auto* refused = std::get_if<FileRefused>(&opening)) return refused->why;
    return std::nullopt;
}

}  // namespace zorvo::testing
