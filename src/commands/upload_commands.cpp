/*
 * Registers the account, theme, upload, gallery, post and usage commands. Most forward one
 * argument to a service function and are Long. upload_file and edit_upload first check their
 * texts, and upload_file also opens every picked file before handing them to the upload service.
 */
#include "commands/upload_commands.h"

#include "app/app_handle.h"
#include "app/checked_file.h"
#include "app/events.h"
#include "app/settings_file.h"
#include "app/upload_service.h"
#include "upload/account.h"
#include "upload/gallery.h"
#include "upload/json_fields.h"
#include "upload/posts.h"
#include "upload/theme.h"
#include "upload/usage_history.h"

namespace zorvo {

namespace {

// The "Albums support up to 9 files." message spells this number out, so both must change
// together.
constexpr size_t kMaxFilesPerUpload = 9;

// Title and description reach the service as header values: a control character (a line break)
// cannot travel there, so it is refused here with a message the user can act on.
Status check_header_text(const std::optional<std::string>& text, const char* what) {
    if (!text) return {};
    for (char c : *text) {
        auto byte = static_cast<unsigned char>(c);
        // Tab passes, as do bytes 0x80 and above, so multi-byte UTF-8 text is kept. For example,
        // "a\nb" is refused at 0x0A, and 0x7F is refused too.
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            return AppError::http(std::string("The ") + what +
                                  " cannot hold line breaks or other control characters.");
        }
    }
    return {};
}

Result<Json> upload_file(AppHandle& app, const CommandArgs& args) {
    std::vector<std::string> paths;
    ZORVO_TRY_ASSIGN(paths, args.path_list("paths"));
    std::optional<std::string> privacy, title, description, post_type;
    ZORVO_TRY_ASSIGN(privacy, args.optional_string("privacy"));
    ZORVO_TRY_ASSIGN(title, args.optional_string("title"));
    ZORVO_TRY_ASSIGN(description, args.optional_string("description"));
    ZORVO_TRY_ASSIGN(post_type, args.optional_string("postType"));
    // All arguments are read before these checks, so a type error is reported ahead of an empty or
    // oversized list. For example, 10 paths fail here before any file is opened.
    if (paths.empty()) return AppError::http("No files to upload.");
    if (paths.size() > kMaxFilesPerUpload) return AppError::http("Albums support up to 9 files.");
    // Text checks come before opening files, so a bad title means no file is opened.
    if (auto ok = check_header_text(title, "title"); !ok) return ok.error();
    if (auto ok = check_header_text(description, "description"); !ok) return ok.error();
    // Any file the user picked may go, but never one of the program's own nor a device or pipe.
    // The job sends the files opened here, so what was checked is what goes.
    std::vector<UniqueFd> opened;
    for (const std::string& path : paths) {
        auto file = open_picked_file(app, path);
        // The first file that cannot be opened ends the command with an http error carrying the
        // formatted reason, and no job is started.
        if (!file) return AppError::http(fmt_error(file.error()));
        opened.push_back(std::move(file).value());
    }
    // A missing or null privacy argument takes the privacy stored in the settings.
    if (!privacy) privacy = load_settings(app).privacy;
    app.uploads.spawn_upload(app, new_job_id(app), std::move(paths), std::move(opened),
                             std::move(*privacy), std::move(title), std::move(description),
                             std::move(post_type));
    // Null comes back once the job is handed to the upload service; how the upload ends is not
    // part of this answer.
    return Json(nullptr);
}

Result<Json> edit_upload_command(AppHandle& app, const CommandArgs& args) {
    PostEdit edit;
    // Only code is required; title, description and privacy stay empty when missing or null.
    ZORVO_TRY_ASSIGN(edit.code, args.string("code"));
    ZORVO_TRY_ASSIGN(edit.title, args.optional_string("title"));
    ZORVO_TRY_ASSIGN(edit.description, args.optional_string("description"));
    ZORVO_TRY_ASSIGN(edit.privacy, args.optional_string("privacy"));
    // An edit gets the same control-character checks as a new upload, before the service is
    // called.
    if (auto ok = check_header_text(edit.title, "title"); !ok) return ok.error();
    if (auto ok = check_header_text(edit.description, "description"); !ok) return ok.error();
    return edit_upload(app, edit);
}

}  // namespace

void add_upload_commands(CommandTable& table) {
    table.add(
        "get_auth_status",
        [](AppHandle& app, const CommandArgs&) -> Result<Json> { return get_auth_status(app); },
        CommandWork::Long);
    table.add(
        "save_key",
        [](AppHandle& app, const CommandArgs& args) -> Result<Json> {
            std::string key;
            ZORVO_TRY_ASSIGN(key, args.string("key"));
            return save_key(app, key);
        },
        CommandWork::Long);
    // clear_key and upload_file are left Quick; every other command here is Long.
    table.add("clear_key",
              [](AppHandle& app, const CommandArgs&) -> Result<Json> { return clear_key(app); });
    table.add(
        "set_theme",
        [](AppHandle& app, const CommandArgs& args) -> Result<Json> {
            std::string theme;
            ZORVO_TRY_ASSIGN(theme, args.string("theme"));
            return set_theme(app, theme);
        },
        CommandWork::Long);
    table.add("upload_file", &upload_file);
    table.add(
        "list_gallery",
        [](AppHandle& app, const CommandArgs& args) -> Result<Json> {
            std::optional<bool> force;
            ZORVO_TRY_ASSIGN(force, args.optional_boolean("force"));
            // A missing or null force means false.
            return list_gallery(app, force.value_or(false));
        },
        CommandWork::Long);
    table.add(
        "get_post",
        [](AppHandle& app, const CommandArgs& args) -> Result<Json> {
            std::string code;
            ZORVO_TRY_ASSIGN(code, args.string("code"));
            return get_post(app, code);
        },
        CommandWork::Long);
    table.add("edit_upload", &edit_upload_command, CommandWork::Long);
    table.add(
        "delete_post",
        [](AppHandle& app, const CommandArgs& args) -> Result<Json> {
            std::string code;
            ZORVO_TRY_ASSIGN(code, args.string("code"));
            return delete_post(app, code);
        },
        CommandWork::Long);
    table.add(
        "delete_upload",
        [](AppHandle& app, const CommandArgs& args) -> Result<Json> {
            std::string file_name;
            ZORVO_TRY_ASSIGN(file_name, args.string("filename"));
            return delete_upload(app, file_name);
        },
        CommandWork::Long);
    table.add(
        "get_usage_history",
        [](AppHandle& app, const CommandArgs&) -> Result<Json> { return get_usage_history(app); },
        CommandWork::Long);
}

}  // namespace zorvo
