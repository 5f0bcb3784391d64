#include "app/app_setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "app/app_folders.h"
#include "app/app_handle.h"
#include "app/events.h"
#include "app/hotkeys.h"
#include "app/settings_file.h"
#include "app/shell_services.h"
#include "app/startup_hooks.h"
#include "app/tray_menu.h"
#include "core/log.h"
#include "platform/autostart.h"

namespace zorvo {

void clean_media_folder(AppHandle& app, const ReadFolderEntry& read_entry) {
    auto folder = videos_folder(app);
    if (!folder) return;
    for_each_folder_entry(
        *folder,
        [](int folder_fd, const char* entry) {
            // The prefix and suffix are ASCII, which replacing undecodable bytes never changes, so
            // the raw bytes are compared; the file is deleted by its real name.
            const std::string_view name = entry;
            if (!name.starts_with("zorvo-") || !name.ends_with(".txt")) return;
            // A folder of that name, or a link to one, stays.
            struct stat info {};
            if (::fstatat(folder_fd, entry, &info, 0) == 0 && S_ISDIR(info.st_mode)) return;
            ::unlinkat(folder_fd, entry, 0);
        },
        read_entry);
}

void apply_autostart(AppHandle& app, const Settings& settings) {
    Autostart& autostart = app.shell.autostart;
    Status status = settings.autostart ? autostart.enable() : autostart.disable();
    if (!status) {
        log_line(std::string("[autostart] could not ") +
                 (settings.autostart ? "enable" : "disable") +
                 " launch at login: " + fmt_error(status.error()));
    }
}

Status app_setup(AppHandle& app) {
    app.shell.hooks.restore_api_session(app);

    auto menu = build_tray_menu(app, false, false);
    if (!menu) return menu.error();
    Status tray =
        app.shell.tray.create(tray_tooltip(false, false), *menu,
                              [&app](const std::string& id) { on_tray_menu_event(app, id); });
    if (!tray) return tray;

    register_hotkeys(app);
    // The hints beside the tray's items follow the shortcuts just registered.
    refresh_tray(app);

    remove_cut_off_settings_saves(app);
    Settings settings = load_settings(app);
    clean_media_folder(app);
    // Every capture this run names comes later than this reading, so the recovery never touches
    // one the user starts while it runs.
    app.shell.hooks.recover_unfinished_captures(app, app.capture_times.next());
    app.shell.hooks.apply_codec_setting(app, settings);
    apply_autostart(app, settings);
    if (settings.discord_rpc_enabled) app.shell.hooks.start_presence(app);
    if (settings.buffer_enabled) {
        auto folder = local_app_folder(app);
        Status started = folder ? app.shell.hooks.start_buffer(app, *folder / "buffer", settings)
                                : Status(folder.error());
        if (started) {
            emit_state_event(app, "buffer-state", "buffering");
            refresh_tray(app);
            refresh_hud(app);
        } else {
            log_line("[buffer] start failed: " + fmt_error(started.error()));
        }
    }
    return {};
}

bool on_main_window_event(AppHandle& app, std::string_view label, WindowEvent event) {
    if (label != kMainWindow) return false;
    switch (event) {
        case WindowEvent::CloseRequested:
            if (AppWindow* main = app.windows.find(kMainWindow)) main->hide();
            // The preferences page cannot leave shortcut capture once hidden; do it for it.
            end_hotkey_capture(app);
            refresh_hud(app, false);
            return true;
        case WindowEvent::FocusGained:
            refresh_hud(app);
            return false;
        case WindowEvent::Other:
            return false;
    }
    return false;
}

void on_second_instance(AppHandle& app) {
    show_main_window(app);
}

}  // namespace zorvo
