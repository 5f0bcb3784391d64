/*
 * Registers the recording, replay-buffer and settings commands; each answers null, settings JSON
 * or notice objects. Stopping a recording and saving a clip are Long, so they run on the blocking
 * pool.
 */
#include "commands/recording_commands.h"

#include "app/app_handle.h"
#include "app/events.h"
#include "app/settings_file.h"
#include "app/settings_json.h"
#include "commands/command_args.h"
#include "recording/clip_saves.h"
#include "recording/recorder.h"
#include "recording/settings_apply.h"

namespace zorvo {
namespace {

Result<Json> null_or_error(Status status) {
    if (!status) return status.error();
    return Json(nullptr);
}

}  // namespace

void add_recording_commands(CommandTable& table) {
    table.add("start_recording", [](AppHandle& app, const CommandArgs&) -> Result<Json> {
        // No argument is read; begin_recording gets nullopt for its second parameter.
        return null_or_error(begin_recording(app, std::nullopt));
    });
    table.add(
        "stop_recording",
        [](AppHandle& app, const CommandArgs&) -> Result<Json> {
            return null_or_error(finish_recording(app));
        },
        CommandWork::Long);
    table.add("start_buffer", [](AppHandle& app, const CommandArgs&) -> Result<Json> {
        return null_or_error(start_buffer_from_settings(app));
    });
    table.add("stop_buffer", [](AppHandle& app, const CommandArgs&) -> Result<Json> {
        // stop_buffer_and_report returns nothing to check, so this command always answers null.
        stop_buffer_and_report(app);
        return Json(nullptr);
    });
    table.add(
        "save_clip",
        [](AppHandle& app, const CommandArgs&) -> Result<Json> {
            return null_or_error(save_last_clip_job(app));
        },
        CommandWork::Long);
    table.add("get_settings", [](AppHandle& app, const CommandArgs&) -> Result<Json> {
        return settings_to_json(load_settings(app));
    });
    table.add("take_settings_notice", [](AppHandle& app, const CommandArgs&) -> Result<Json> {
        // When no notice is pending, the answer is null. An empty left_because answers {"keptAs":
        // path}; otherwise the answer is {"leftAsIs": path, "why": reason}.
        auto notice = take_settings_notice(app);
        if (!notice) return Json(nullptr);
        if (notice->left_because.empty()) return Json{{"keptAs", notice->path.string()}};
        return Json{{"leftAsIs", notice->path.string()}, {"why", notice->left_because}};
    });
    table.add("take_file_notices", [](AppHandle& app, const CommandArgs&) -> Result<Json> {
        Json texts = Json::array();
        for (auto& text : take_file_notices(app)) texts.push_back(std::move(text));
        return texts;
    });
    table.add("set_settings", [](AppHandle& app, const CommandArgs& args) -> Result<Json> {
        auto value = args.value("settings");
        if (!value) return value.error();
        auto settings = settings_from_json(**value);
        // A settings object that cannot be read is reported as an invalid settings argument; an
        // error from applying it passes through unchanged.
        if (!settings) return args.invalid("settings", settings.error().text());
        return null_or_error(apply_new_settings(app, *settings));
    });
}

}  // namespace zorvo
