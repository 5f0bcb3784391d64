/*
 * Registers the media commands. Each one reads its arguments, calls into the media functions and
 * shapes the outcome as null, a page path or a list. Export, preview and thumbnail commands are
 * marked Long, so they run on the blocking pool.
 */
#include "commands/media_commands.h"

#include "app/app_handle.h"
#include "core/page_path.h"
#include "media/edit_spec.h"
#include "media/export_clip.h"
#include "media/local_library.h"
#include "media/preview.h"
#include "media/thumbnails.h"

namespace zorvo {

namespace {

// Success has no payload, so the page gets JSON null; a failure passes its error through
// unchanged.
Result<Json> answer(const Status& status) {
    if (!status) return status.error();
    return Json(nullptr);
}

// A path for the page, in the form that names exactly its file when it comes back.
Result<Json> answer_path(Result<std::string> native_path) {
    if (!native_path) return native_path.error();
    return Json(page_path(*native_path));
}

}  // namespace

void add_media_commands(CommandTable& table) {
    table.add(
        "export_clip",
        [](AppHandle& app, const CommandArgs& args) -> Result<Json> {
            // Arguments are read in the order path, spec, upload, and the first one that fails
            // becomes the answer.
            auto path = args.path("path");
            if (!path) return path.error();
            auto spec_json = args.value("spec");
            if (!spec_json) return spec_json.error();
            auto spec = read_edit_spec(**spec_json);
            // The spec reader's refusal is wrapped so that the message names the spec key and this
            // command.
            if (!spec) return args.invalid("spec", spec.error().text());
            auto upload = args.boolean("upload");
            if (!upload) return upload.error();
            return answer_path(export_clip(app, *path, std::move(*spec), *upload));
        },
        CommandWork::Long);
    table.add("discard_clip", [](AppHandle& app, const CommandArgs& args) -> Result<Json> {
        auto path = args.path("path");
        if (!path) return path.error();
        // discard_clip returns nothing to check, so this command answers null once the path
        // parses.
        discard_clip(app, *path);
        return Json(nullptr);
    });
    table.add(
        "prepare_preview",
        [](AppHandle& app, const CommandArgs& args) -> Result<Json> {
            auto path = args.path("path");
            if (!path) return path.error();
            return answer_path(prepare_preview(app, *path));
        },
        CommandWork::Long);
    table.add(
        "local_thumbnail",
        [](AppHandle& app, const CommandArgs& args) -> Result<Json> {
            auto path = args.path("path");
            if (!path) return path.error();
            return answer_path(thumbnail_job(app, *path));
        },
        CommandWork::Long);
    table.add("list_local_files", [](AppHandle& app, const CommandArgs&) -> Result<Json> {
        auto files = list_local_files(app);
        if (!files) return files.error();
        Json list = Json::array();
        // Each entry goes through to_json; no files gives an empty JSON array, not null.
        for (const auto& entry : *files) list.push_back(to_json(entry));
        return list;
    });
    using FileAction = Status (*)(AppHandle&, std::string_view);
    // All four commands share one shape: a required path argument, a call that yields a Status,
    // and a null or error answer. A new command of that shape needs only a row here.
    const std::pair<const char*, FileAction> file_actions[] = {
        {"open_local_file", &open_local_file},
        {"reveal_in_finder", &reveal_in_finder},
        {"delete_local_file", &delete_local_file},
        {"upload_local_file", &upload_local_file},
    };
    for (const auto& file_action : file_actions) {
        // A copy, not a structured binding: clang 14 (the fuzz build) cannot capture those.
        FileAction action = file_action.second;
        table.add(file_action.first,
                  [action](AppHandle& app, const CommandArgs& args) -> Result<Json> {
                      auto path = args.path("path");
                      if (!path) return path.error();
                      return answer(action(app, *path));
                  });
    }
}

}  // namespace zorvo
