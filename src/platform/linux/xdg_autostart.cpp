#include "platform/linux/xdg_autostart.h"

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
    // doubled so it is not read as a field code.
    std::string quoted = "\"";
    for (char c : executable.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += "\"";
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Zorvo\n"
           "Comment=Zorvo Capture\n"
           "Exec=" +
           quoted +
           "\n"
           "Icon=camera-photo\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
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
