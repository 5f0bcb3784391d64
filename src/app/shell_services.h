#pragma once

namespace zorvo {

class HotkeyMap;
class GlobalShortcuts;
class TrayHost;
class AppLifecycle;
class Autostart;
class StartupHooks;

// The desktop shell's services: hotkeys, tray, launch at login, the end of the program, and the
// hooks into the subsystems that start-up and the tray call.
struct ShellServices {
    HotkeyMap& hotkeys;
    GlobalShortcuts& shortcuts;
    TrayHost& tray;
    AppLifecycle& lifecycle;
    Autostart& autostart;
    StartupHooks& hooks;
};

}  // namespace zorvo
