/*
 * Registers two custom URI schemes with a WebKit context and answers their requests from a
 * WebPageHost. Page requests get an in-memory body, or a 500 carrying the error text. Asset
 * requests get a 403 unless they come from the host's own page; otherwise they stream a file span
 * chosen from any Range header. finish turns a WebResponse's status, reason and headers into the
 * WebKit reply for both.
 */
#include "platform/linux/uri_schemes.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

#include "core/log.h"
#include "platform/linux/file_span_stream.h"
#include "platform/web_page_host.h"

namespace zorvo {

namespace {

void finish(WebKitURISchemeRequest* request, GInputStream* stream, int64_t length,
            const WebResponse& response) {
    // length is the body size WebKit is told; both callers pass the exact byte count of the
    // stream.
    WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status),
                                          response.reason.c_str());
    // Every header is copied into one libsoup map, which is attached to the reply as a whole.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        if (name == "Content-Type") {
            webkit_uri_scheme_response_set_content_type(reply, value.c_str());
        }
        // Content-Type goes into the header map too, or scripts cannot see it.
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(reply, headers);
    webkit_uri_scheme_request_finish_with_response(request, reply);
    g_object_unref(reply);
}

void finish_in_memory(WebKitURISchemeRequest* request, const WebResponse& response) {
    // g_bytes_new copies the body, so the stream does not depend on response after this returns.
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    finish(request, stream, static_cast<int64_t>(response.body.size()), response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// A view whose current URI is not one of the host's own pages is refused; a missing view or URI
// passes.
bool from_own_page(WebKitURISchemeRequest* request, WebPageHost& host) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    // The very first load of a page has no URI of its own yet.
    return uri == nullptr || host.is_own_page(uri);
}

// The path after the scheme and host, without query or fragment.
std::string path_of(const char* uri, std::string_view scheme) {
    std::string_view text(uri);
    std::string prefix = std::string(scheme) + "://localhost";
    if (!text.starts_with(prefix)) return {};
    text.remove_prefix(prefix.size());
    text = text.substr(0, text.find_first_of("?#"));
    return std::string(text);
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
    auto* host = static_cast<WebPageHost*>(data);
    std::string path = path_of(webkit_uri_scheme_request_get_uri(request), kPageScheme);
    if (path.empty()) path = "/";
    auto response = host->answer_page(path);
    if (!response) {
        log_line("[pages] " + fmt_error(response.error()));
        WebResponse failure;
        failure.status = 500;
        failure.reason = "Internal Server Error";
        failure.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        failure.body = fmt_error(response.error());
        finish_in_memory(request, failure);
        return;
    }
    finish_in_memory(request, *response);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* host = static_cast<WebPageHost*>(data);
    // The origin is checked before the path or range is even read.
    if (!from_own_page(request, *host)) {
        finish_in_memory(request, status_only_response(403, "Forbidden"));
        return;
    }
    std::string path = path_of(webkit_uri_scheme_request_get_uri(request), kAssetScheme);
    std::string range;
    // The Range value is passed on as raw text and stays empty when the header is absent.
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        if (const char* value = soup_message_headers_get_one(headers, "Range")) range = value;
    }
    AssetAnswer answer = host->answer_asset(path, range);
    // Without a file, the host's answer is a complete in-memory response.
    if (!answer.file) {
        finish_in_memory(request, answer.response);
        return;
    }
    // The length is taken before the pieces are moved into the stream.
    uint64_t length = body_length(answer.pieces);
    // release hands the file to the stream, which then owns it.
    GInputStream* stream = file_span_stream_new(answer.file.release(), std::move(answer.pieces));
    finish(request, stream, static_cast<int64_t>(length), answer.response);
    g_object_unref(stream);
}

}  // namespace

void register_uri_schemes(WebKitWebContext* context, WebPageHost& host) {
    std::string page_scheme(kPageScheme);
    std::string asset_scheme(kAssetScheme);
    webkit_web_context_register_uri_scheme(context, page_scheme.c_str(), serve_page, &host,
                                           nullptr);
    webkit_web_context_register_uri_scheme(context, asset_scheme.c_str(), serve_asset, &host,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Both schemes get the same two flags.
    for (const std::string& scheme : {page_scheme, asset_scheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
}

}  // namespace zorvo
