#include "commands/updater_commands.h"

#include "app/app_handle.h"
#include "app/updater_service.h"

namespace zorvo {

namespace {

// Downloads take long: they run on the blocking pool, not on a command worker.
template <class Fn>
auto on_blocking_pool(AppHandle& app, Fn fn) {
    return app.runtime.spawn_blocking(std::move(fn)).get();
}

}  // namespace

void add_updater_commands(CommandTable& table) {
    table.add("updater_check", [](AppHandle& app, const CommandArgs&) -> Result<Json> {
        auto offer = on_blocking_pool(app, [&app] { return app.updater.check(); });
        if (!offer) return offer.error();
        if (!*offer) return Json(nullptr);
        Json answer = Json::object();
        answer["version"] = (*offer)->version;
        answer["currentVersion"] = (*offer)->current_version;
        answer["handle"] = (*offer)->handle;
        return answer;
    });
    table.add("updater_download_and_install",
              [](AppHandle& app, const CommandArgs& args) -> Result<Json> {
                  auto handle = args.string("handle");
                  if (!handle) return handle.error();
                  auto status = on_blocking_pool(
                      app, [&app, h = *handle] { return app.updater.download_and_install(h); });
                  if (!status) return status.error();
                  return Json(nullptr);
              });
    table.add("updater_installed_by_package",
              [](AppHandle& app, const CommandArgs&) -> Result<Json> {
                  return Json(
                      on_blocking_pool(app, [&app] { return app.updater.installed_by_package(); }));
              });
    table.add("process_restart", [](AppHandle& app, const CommandArgs&) -> Result<Json> {
        auto status = app.updater.restart();
        if (!status) return status.error();
        return Json(nullptr);
    });
}

}  // namespace zorvo
