/*
 * Opens paths and addresses by starting xdg-open detached through the ProcessRunner. It reveals a
 * file by calling the file manager's ShowItems method over gdbus and falls back to opening the
 * file's folder.
 */
#include "platform/linux/xdg_desktop_opener.h"

#include "core/ascii_text.h"

namespace zorvo {

std::string file_uri(const std::filesystem::path& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    // A byte is kept when std::isalnum accepts it or it is one of / - . _ ~; any other byte is
    // written as %XX, so a space becomes %20.
    for (unsigned char c : path.native()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

// The arguments are the URI array, then ShowItems' startup id, left empty.
std::vector<std::string> show_items_args(const std::filesystem::path& path) {
    // The URI holds no quote or backslash, so it is a plain GVariant string literal.
    return {"call",
            "--session",
            "--timeout",
            "5",
            "--dest",
            "org.freedesktop.FileManager1",
            "--object-path",
            "/org/freedesktop/FileManager1",
            "--method",
            "org.freedesktop.FileManager1.ShowItems",
            "['" + file_uri(path) + "']",
            ""};
}

Status XdgDesktopOpener::open_path(const std::filesystem::path& path) {
    return processes_.start_detached("xdg-open", {path.string()});
}

Status XdgDesktopOpener::open_url(std::string_view url) {
    std::string lower = ascii_lower(url.substr(0, 8));
    bool allowed = lower.starts_with("http://") || lower.starts_with("https://") ||
                   lower.starts_with("mailto:") || lower.starts_with("tel:");
    if (!allowed) return AppError::message("refused to open this address: " + std::string(url));
    return processes_.start_detached("xdg-open", {std::string(url)});
}

Status XdgDesktopOpener::reveal(const std::filesystem::path& path) {
    ProcessRequest request;
    request.program = "gdbus";
    request.args = show_items_args(path);
    // This limit is one second above gdbus's own 5-second timeout, so gdbus normally ends the call
    // itself and this limit stops only a gdbus that hangs.
    request.time_limit = std::chrono::seconds(6);
    auto shown = processes_.run(request);
    // A failure to start, a time-out or a non-zero exit all fall back to opening the parent
    // folder, without selecting the file.
    if (shown && shown->succeeded()) return {};
    return processes_.start_detached("xdg-open", {path.parent_path().string()});
}

}  // namespace zorvo
