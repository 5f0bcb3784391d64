#include "app/settings_file.h"

#include <algorithm>

#include "app/app_folders.h"
#include "app/settings_json.h"
#include "core/atomic_file.h"
#include "core/log.h"

namespace zorvo {

namespace fs = std::filesystem;

Result<fs::path> settings_path(AppHandle& app) {
    auto folder = roaming_app_folder(app);
    if (!folder) return folder.error();
    return *folder / "settings.json";
}

Settings load_settings(AppHandle& app) {
    auto path = settings_path(app);
    if (!path) return Settings{};
    auto text = read_file(*path);
    if (!text) return Settings{};
    auto settings = settings_from_text(*text);
    if (!settings) return Settings{};
    return std::move(settings).value();
}

namespace {

bool only_whitespace(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// Keeps a refused settings file beside the new one before it is replaced.
void keep_refused_file(const fs::path& path) {
    auto text = read_file(path);
    if (!text || only_whitespace(*text)) return;
    auto settings = settings_from_text(*text);
    if (settings) return;
    fs::path bad = path;
    bad += ".bad";
    if (write_file_atomically(bad, *text, 0600)) {
        log_line("[settings] settings.json could not be read (" + settings.error().text() +
                 "); kept it as settings.json.bad");
    }
}

}  // namespace

Status save_settings(AppHandle& app, const Settings& settings) {
    auto path = settings_path(app);
    if (!path) return path.error();
    keep_refused_file(*path);
    return write_file_atomically(*path, settings_to_pretty_text(settings), 0600);
}

}  // namespace zorvo
