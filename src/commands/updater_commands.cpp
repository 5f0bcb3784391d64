/*
 * Exposes the app's updater to the page: checking for an update, downloading and installing it,
 * asking about package installs and restarting. Every command here except process_restart is Long.
 */
#include "commands/updater_commands.h"

#include "app/app_handle.h"
#include "app/updater_service.h"

namespace zorvo {

void add_updater_commands(CommandTable& table) {
    table.add(
        "updater_check",
        [](AppHandle& app, const CommandArgs&) -> Result<Json> {
            // The check result has two layers: the outer one fails on error, and the inner
            // optional is empty when there is no update, which is answered as null.
            auto offer = app.updater.check();
            if (!offer) return offer.error();
            if (!*offer) return Json(nullptr);
            Json answer = Json::object();
            answer["version"] = (*offer)->version;
            answer["currentVersion"] = (*offer)->current_version;
            // The handle is what updater_download_and_install takes back in its "handle" argument.
            answer["handle"] = (*offer)->handle;
            return answer;
        },
        CommandWork::Long);
    table.add(
        "updater_download_and_install",
        [](AppHandle& app, const CommandArgs& args) -> Result<Json> {
            auto handle = args.string("handle");
            if (!handle) return handle.error();
            auto status = app.updater.download_and_install(*handle);
            if (!status) return status.error();
            return Json(nullptr);
        },
        CommandWork::Long);
    table.add(
        "updater_installed_by_package",
        [](AppHandle& app, const CommandArgs&) -> Result<Json> {
            return Json(app.updater.installed_by_package());
        },
        CommandWork::Long);
    table.add("process_restart", [](AppHandle& app, const CommandArgs&) -> Result<Json> {
        auto status = app.updater.restart();
        if (!status) return status.error();
        return Json(nullptr);
    });
}

}  // namespace zorvo
