/*
 * Maps the settings' hotkey texts to global shortcuts and turns presses into "hotkey-fired"
 * events. Registration parses each text, logs and skips unreadable, duplicate or failed ones,
 * registers the rest on the main thread and then publishes the canonical-text-to-action map that
 * on_hotkey reads. Capture mode, kept under registration_mutex_, unregisters everything and
 * empties the map; leaving it registers again from the settings.
 */
#include "app/hotkeys.h"

#include "app/app_handle.h"
#include "app/events.h"
#include "app/settings_file.h"
#include "app/shell_services.h"
#include "core/log.h"
#include "platform/global_shortcuts.h"

namespace zorvo {

const std::array<HotkeyAction, 5>& hotkey_actions() {
    // The order decides which action keeps a shortcut that two settings share: the earlier entry
    // wins and the later one is logged as already used.
    static const std::array<HotkeyAction, 5> actions = {{
        {"screenshot", &Hotkeys::screenshot},
        {"save_clip", &Hotkeys::save_clip},
        {"record", &Hotkeys::record},
        {"region_screenshot", &Hotkeys::region_screenshot},
        {"record_area", &Hotkeys::record_area},
    }};
    return actions;
}

std::string HotkeyMap::action_for(const std::string& canonical) const {
    std::lock_guard lock(map_mutex_);
    auto found = map_.find(canonical);
    return found == map_.end() ? std::string() : found->second;
}

// The map is keyed by canonical text, so a lookup by action scans every entry and returns the
// first match in key order, or an empty string.
std::string HotkeyMap::canonical_for(std::string_view action) const {
    std::lock_guard lock(map_mutex_);
    for (const auto& [canonical, name] : map_) {
        if (name == action) return canonical;
    }
    return {};
}

// The map is swapped whole under the lock, so action_for sees either the old map or the new one.
void HotkeyMap::replace(std::map<std::string, std::string> entries) {
    std::lock_guard lock(map_mutex_);
    map_ = std::move(entries);
}

void HotkeyMap::clear() {
    replace({});
}

std::map<std::string, std::string> HotkeyMap::entries() const {
    std::lock_guard lock(map_mutex_);
    return map_;
}

namespace {

// Runs a facility call on the main thread; false when the main thread could not take it.
template <class Fn>
auto on_main(AppHandle& app, Fn fn) {
    return run_on_main(app.main_thread, std::move(fn));
}

void register_locked(AppHandle& app) {
    Settings settings = load_settings(app);
    GlobalShortcuts& facility = app.shell.shortcuts;
    (void)on_main(app, [&facility] { facility.unregister_all(); });

    std::map<std::string, std::string> entries;
    for (const HotkeyAction& action : hotkey_actions()) {
        // action.text is a pointer to member that selects which field of settings.hotkeys this
        // action reads.
        const std::string& text = settings.hotkeys.*action.text;
        auto fail = [&](const std::string& reason) {
            log_line("[hotkeys] " + std::string(action.name) + " has no shortcut: \"" + text +
                     "\" " + reason);
        };
        auto parsed = parse_accelerator(text);
        if (!parsed) {
            fail("cannot be read (" + parsed.error().text() + ")");
            continue;
        }
        std::string canonical = canonical_text(*parsed);
        // Texts are compared in canonical form. If screenshot and record both parse to the same
        // keys, record is logged with "is already used by screenshot".
        if (entries.contains(canonical)) {
            fail("is already used by " + entries[canonical]);
            continue;
        }
        auto registered =
            on_main(app, [&facility, &parsed] { return facility.register_shortcut(*parsed); });
        // There are two layers: the outer result fails when the main thread would not run the
        // call, and the inner one carries the facility's own error.
        if (!registered) {
            fail("could not be registered (the program is shutting down)");
            continue;
        }
        if (!*registered) {
            fail("could not be registered (" + fmt_error(registered->error()) + ")");
            continue;
        }
        entries[canonical] = std::string(action.name);
    }
    app.shell.hotkeys.replace(std::move(entries));
}

}  // namespace

void register_hotkeys(AppHandle& app) {
    HotkeyMap& map = app.shell.hotkeys;
    std::unique_lock lock(map.registration_mutex_, std::defer_lock);
    if (app.main_thread.is_current()) {
        // A worker holding the lock may be waiting for this very thread; hand the work to a
        // worker instead of waiting for it here.
        if (!lock.try_lock()) {
            // The worker repeats the whole call, including the capture-mode check, once it can
            // take the lock.
            app.runtime.spawn([&app] { register_hotkeys(app); });
            return;
        }
    } else {
        lock.lock();
    }
    // While capture mode is on, nothing is registered; set_hotkey_capture(app, false) registers
    // instead.
    if (map.capture_mode_) return;
    register_locked(app);
}

void on_hotkey(AppHandle& app, const Accelerator& shortcut, bool pressed) {
    if (!pressed) return;
    std::string action = app.shell.hotkeys.action_for(canonical_text(shortcut));
    // An empty action means no entry holds this shortcut.
    if (action.empty()) return;
    emit_event(app, "hotkey-fired", Json(action));
}

void set_hotkey_capture(AppHandle& app, bool active) {
    HotkeyMap& map = app.shell.hotkeys;
    std::lock_guard lock(map.registration_mutex_);
    if (active) {
        map.capture_mode_ = true;
        GlobalShortcuts& facility = app.shell.shortcuts;
        (void)on_main(app, [&facility] { facility.unregister_all(); });
        // The map is cleared as well, so a press that arrives during capture finds no action and
        // emits nothing.
        map.clear();
    } else {
        map.capture_mode_ = false;
        register_locked(app);
    }
}

bool hotkey_capture_active(AppHandle& app) {
    std::lock_guard lock(app.shell.hotkeys.registration_mutex_);
    return app.shell.hotkeys.capture_mode_;
}

void end_hotkey_capture(AppHandle& app) {
    // This runs on a worker, so the caller does not wait for the registration lock or for the
    // main-thread calls that registration makes.
    app.runtime.spawn([&app] {
        if (hotkey_capture_active(app)) set_hotkey_capture(app, false);
    });
}

}  // namespace zorvo
