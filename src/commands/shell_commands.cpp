/*
 * Registers set_hotkey_capture, which reads a required boolean "active", hands it to
 * set_hotkey_capture and always answers null.
 */
#include "commands/shell_commands.h"

#include "app/hotkeys.h"

namespace zorvo {

void add_shell_commands(CommandTable& table) {
    table.add("set_hotkey_capture", [](AppHandle& app, const CommandArgs& args) -> Result<Json> {
        auto active = args.boolean("active");
        if (!active) return active.error();
        set_hotkey_capture(app, *active);
        return Json(nullptr);
    });
}

}  // namespace zorvo
