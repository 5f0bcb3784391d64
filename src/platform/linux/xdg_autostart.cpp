#include "platform/linux/xdg_autostart.h"

#include <unistd.h>

#include "core/atomic_file.h"

namespace zorvo {

namespace fs = std::filesystem;

XdgAutostart::XdgAutostart(fs::path config_folder, fs::path executable)
    : config_folder_(std::move(config_folder)), executable_(std::move(executable)) {}

fs::path XdgAutostart::entry_path() const {
    return config_folder_ / "autostart" / "app.zorvo.capture.desktop";
}

std::string XdgAutostart::entry_text(const fs::path& executable) {
    // The Exec key's quoting: the path in double quotes, with ", `, $ and \ escaped, and "%"
    // doubled so it is not read as a field code. The string escapes apply first, so each
    // backslash of the quoting is written twice (a literal backslash takes four).
    std::string quoted = "\"";
    for (char c : executable.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
        if (c == '%') quoted += '%';
        quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    quoted += "\"";
    // TryExec holds the bare path with the escapes of a string value: once the program is gone
    // (its package removed), desktops skip the entry instead of starting nothing.
    std::string bare;
    for (char c : executable.string()) {
        switch (c) {
            case '\\':
                bare += "\\\\";
                break;
            case '\n':
                bare += "\\n";
                break;
            case '\t':
                bare += "\\t";
                break;
            case '\r':
                bare += "\\r";
                break;
            default:
                bare += c;
        }
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Zorvo\n"
           "Comment=Zorvo Capture\n"
           "TryExec=" +
           bare +
           "\n"
           "Exec=" +
           quoted +
           "\n"
           "Icon=app.zorvo.capture\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

fs::path XdgAutostart::program_to_start(const fs::path& running, std::string_view search_path) {
    while (!search_path.empty()) {
        size_t end = search_path.find(':');
        fs::path folder(search_path.substr(0, end));
        search_path =
            end == std::string_view::npos ? std::string_view{} : search_path.substr(end + 1);
        // A relative entry would make the login's working folder decide what starts.
        if (!folder.is_absolute()) continue;
        fs::path candidate = folder / "zorvo";
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return running;
}

Status XdgAutostart::enable() {
    std::error_code ec;
    fs::create_directories(entry_path().parent_path(), ec);
    if (ec) return error_from_io(ec);
    return write_file_atomically(entry_path(), entry_text(executable_));
}

Status XdgAutostart::disable() {
    std::error_code ec;
    fs::remove(entry_path(), ec);
    if (ec) return error_from_io(ec);
    return {};
}

bool XdgAutostart::is_enabled() {
    std::error_code ec;
    return fs::exists(entry_path(), ec);
}

}  // namespace zorvo
