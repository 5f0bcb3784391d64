#pragma once

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "platform/accelerator.h"

namespace zorvo {

struct AppHandle;

// One capture action that a global shortcut can start.
struct HotkeyAction {
    std::string_view name;  // the "hotkey-fired" payload
    std::string Hotkeys::*text;
};

// The five actions in registration order.
const std::array<HotkeyAction, 5>& hotkey_actions();

// The shortcuts in force: canonical text → action name, plus the registration lock that keeps
// whole registrations from interleaving and the capture-mode flag of the preferences page.
class HotkeyMap {
  public:
    // The action of a canonical text, or empty.
    std::string action_for(const std::string& canonical) const;
    // The canonical text registered for an action, or empty.
    std::string canonical_for(std::string_view action) const;
    void replace(std::map<std::string, std::string> entries);
    void clear();
    std::map<std::string, std::string> entries() const;

  private:
    friend void register_hotkeys(AppHandle& app);
    friend void set_hotkey_capture(AppHandle& app, bool active);
    friend void end_hotkey_capture(AppHandle& app);
    friend bool hotkey_capture_active(AppHandle& app);

    mutable std::mutex map_mutex_;
    std::map<std::string, std::string> map_;
    // Held across a whole unregister-register-swap; never taken while map_mutex_ is held.
    std::mutex registration_mutex_;
    bool capture_mode_ = false;  // under registration_mutex_
};

// What one registration pass did, for the log and the tests.
struct HotkeyFailure {
    std::string action;
    std::string text;
    std::string reason;
};

// Replaces every registered global shortcut with the five of the settings file and rebuilds the
// map. Unparsable, taken or duplicate shortcuts are left out and logged. While the preferences
// page records a shortcut (capture mode) it does nothing. Safe to call from any thread: on a
// worker it waits for the main thread to carry out the registrations.
void register_hotkeys(AppHandle& app);

// A press of a registered shortcut sends "hotkey-fired" with its action; releases do nothing.
void on_hotkey(AppHandle& app, const Accelerator& shortcut, bool pressed);

// true: every shortcut off until false, so the keys reach the page; false: registered again from
// the settings file.
void set_hotkey_capture(AppHandle& app, bool active);

// Leaves capture mode when the page that entered it went away (hidden or reloaded) without
// leaving it; the registration runs on a worker.
void end_hotkey_capture(AppHandle& app);
bool hotkey_capture_active(AppHandle& app);

}  // namespace zorvo
