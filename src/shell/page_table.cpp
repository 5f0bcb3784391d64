/*
 * Serves the page build compiled into the program. A request path is looked up in the table of
 * Brotli-compressed files, with the main page as fallback. The chosen entry is decompressed into a
 * response carrying its content type, a nosniff header and, for HTML, the content security policy.
 * Lookup scans the table by exact path, and each request decompresses the file again.
 */
#include "shell/page_table.h"

#include <brotli/decode.h>

namespace zorvo {

namespace {

const EmbeddedFile* find_entry(std::span<const EmbeddedFile> table, std::string_view path) {
    for (const EmbeddedFile& file : table) {
        if (path == file.path) return &file;
    }
    return nullptr;
}

// Tries three names in order: for /settings it checks /settings, then /settings.html, then
// /settings/index.html. A trailing slash is dropped before the last step, so / becomes
// /index.html.
const EmbeddedFile* lookup(std::span<const EmbeddedFile> table, std::string_view path) {
    if (const EmbeddedFile* f = find_entry(table, path)) return f;
    std::string with_html = std::string(path) + ".html";
    if (const EmbeddedFile* f = find_entry(table, with_html)) return f;
    std::string base(path);
    if (!base.empty() && base.back() == '/') base.pop_back();
    if (const EmbeddedFile* f = find_entry(table, base + "/index.html")) return f;
    return nullptr;
}

}  // namespace

// Only the text after the last dot counts, and the compare is case-sensitive: /a.min.js gives
// text/javascript. A name without a dot gives application/octet-stream.
std::string content_type_for(std::string_view path) {
    auto dot = path.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
    if (ext == "html") return "text/html; charset=utf-8";
    if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "png") return "image/png";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "json") return "application/json";
    if (ext == "woff2") return "font/woff2";
    if (ext == "ico") return "image/x-icon";
    return "application/octet-stream";
}

std::string page_content_security_policy() {
    return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
           "img-src 'self' zorvo-asset: https: data: blob:; "
           "media-src 'self' zorvo-asset: http://127.0.0.1:* https: blob:; "
           "connect-src 'self' zorvo-asset:; "
           "font-src 'self' data:; object-src 'none'; frame-src 'none'; base-uri 'none'; "
           "form-action 'none'";
}

Result<std::string> brotli_decompress(const unsigned char* data, size_t size) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) return AppError::message("out of memory");
    std::string out;
    size_t available_in = size;
    const uint8_t* next_in = data;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // Decompresses in 64 KiB steps. Each pass appends what the decoder wrote, and the loop repeats
    // while the decoder reports its output buffer full.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t buffer[65536];
        size_t available_out = sizeof buffer;
        uint8_t* next_out = buffer;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                               &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    // Success needs the whole input consumed. A stream that ends early, or one followed by extra
    // bytes, counts as corrupt, and the decoder state is freed first on either path.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) {
        return AppError::message("an embedded page file is corrupt");
    }
    return out;
}

bool page_table_has(std::span<const EmbeddedFile> table, std::string_view path) {
    return lookup(table, path) != nullptr;
}

Result<WebResponse> answer_page_request(std::span<const EmbeddedFile> table,
                                        std::string_view path) {
    const EmbeddedFile* entry = lookup(table, path);
    // An unmatched path is answered with index.html rather than a 404. Only a table without
    // /index.html fails.
    if (entry == nullptr) entry = find_entry(table, "/index.html");
    if (entry == nullptr) return AppError::message("the page table has no main page");
    auto bytes = brotli_decompress(entry->data, entry->size);
    if (!bytes) return bytes.error();
    WebResponse response;
    response.headers.emplace_back("Content-Type", content_type_for(entry->path));
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    if (content_type_for(entry->path).starts_with("text/html")) {
        response.headers.emplace_back("Content-Security-Policy", page_content_security_policy());
    }
    response.body = std::move(*bytes);
    return response;
}

}  // namespace zorvo
