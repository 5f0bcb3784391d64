#include "app/settings_file.h"

#include <algorithm>

#include "app/app_folders.h"
#include "app/app_handle.h"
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

namespace {

bool only_whitespace(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// Keeps refused settings text beside the file as settings.json.bad, unless that copy already
// holds it; the copy's path, or nothing when it cannot be written.
std::optional<fs::path> keep_refused_text(const fs::path& path, const std::string& text,
                                          const AppError& why) {
    fs::path bad = path;
    bad += ".bad";
    if (auto kept = read_file(bad); kept && *kept == text) return bad;
    if (!write_file_atomically(bad, text, 0600)) return std::nullopt;
    log_line("[settings] settings.json could not be read (" + why.text() +
             "); kept it as settings.json.bad");
    return bad;
}

}  // namespace

Settings load_settings(AppHandle& app) {
    auto path = settings_path(app);
    if (!path) return Settings{};
    auto text = read_file(*path);
    if (!text) return Settings{};
    auto settings = settings_from_text(*text);
    if (!settings) {
        // An empty file is no one's settings; anything else is the user's and is kept.
        if (only_whitespace(*text)) return Settings{};
        if (auto kept = keep_refused_text(*path, *text, settings.error())) {
            app.state.settings_notice.with([&](SettingsReadNotice& notice) {
                if (!notice.told) notice.kept_as = *kept;
            });
        }
        return Settings{};
    }
    return std::move(settings).value();
}

Status save_settings(AppHandle& app, const Settings& settings) {
    auto path = settings_path(app);
    if (!path) return path.error();
    if (auto text = read_file(*path); text && !only_whitespace(*text)) {
        if (auto refused = settings_from_text(*text); !refused) {
            keep_refused_text(*path, *text, refused.error());
        }
    }
    return write_file_atomically(*path, settings_to_pretty_text(settings), 0600);
}

std::optional<fs::path> take_settings_notice(AppHandle& app) {
    load_settings(app);
    return app.state.settings_notice.with([](SettingsReadNotice& notice) {
        std::optional<fs::path> kept;
        if (!notice.told && notice.kept_as) {
            kept = std::move(notice.kept_as);
            notice.told = true;
        }
        return kept;
    });
}

}  // namespace zorvo
