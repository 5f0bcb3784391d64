#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/web_response.h"

namespace zorvo {

// One file of the page build, compressed as one Brotli stream and compiled into the program.
struct EmbeddedFile {
    const char* path;  // "/index.html", "/assets/main-1a2b3c.js"
    const unsigned char* data;
    size_t size;
};

// The table generated from the page build at compile time.
std::span<const EmbeddedFile> embedded_pages();

// The Content-Type for a file name's extension.
std::string content_type_for(std::string_view path);

// The header that confines what the pages may load: their own files, local files through the
// asset scheme, and images and media of the hosting service over https.
std::string page_content_security_policy();

// Answers a request for a path of the page root: the path itself, else with ".html", else with
// "/index.html", else the main page. A table entry that does not decompress is an error.
Result<WebResponse> answer_page_request(std::span<const EmbeddedFile> table, std::string_view path);

// Whether the path names a table entry (after the same lookups), for the log of missing files.
bool page_table_has(std::span<const EmbeddedFile> table, std::string_view path);

// Decompresses one Brotli stream.
Result<std::string> brotli_decompress(const unsigned char* data, size_t size);

}  // namespace zorvo
