#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace zorvo {

// How a file's path travels to the pages and back. The pages hold text (JSON strings are UTF-8),
// while a Linux file name is any bytes: a path that is valid UTF-8 travels as it is, and any other
// as kBytePathPrefix followed by the path with '%' and every byte outside a well-formed UTF-8
// sequence written as "%XX". No absolute path begins with the prefix, so each form names exactly
// one file. Only the native side reads the second form back.
inline constexpr std::string_view kBytePathPrefix = "bytes:";

// The bytes with '%' and every byte outside a well-formed UTF-8 sequence written as "%XX": text
// that names those bytes and no others (a cache file named after another file, say).
std::string escaped_bytes(std::string_view bytes);

// The form of a path (its bytes exactly, as the system has them) that a page is given.
std::string page_path(std::string_view native_path);

// The bytes of the path a page gave back: its text unchanged, or the bytes of the escaped form.
// A malformed escape, or a NUL byte (which no path holds), is a Message error naming the text.
Result<std::string> path_from_page(std::string_view page_text);

}  // namespace zorvo
