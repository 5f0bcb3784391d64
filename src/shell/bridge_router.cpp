#include "shell/bridge_router.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "app/app_handle.h"
#include "app/app_setup.h"
#include "app/checked_file.h"
#include "commands/dispatcher.h"
#include "core/json.h"
#include "core/log.h"
#include "core/page_path.h"
#include "shell/media_type.h"
#include "shell/page_permissions.h"

namespace zorvo {

namespace {

BridgeReply refusal(std::string message) {
    return {false, {}, std::move(message)};
}

BridgeReply from_status(const Status& status) {
    if (status) return {true, "null", {}};
    return refusal(fmt_error(status.error()));
}

// A command's failure arrives as a JSON string; the page sees its text.
BridgeReply from_answer(const CommandAnswer& answer) {
    if (answer.ok) return {true, answer.json, {}};
    auto parsed = parse_json(answer.json);
    if (parsed && parsed->value.is_string()) return refusal(parsed->value.get<std::string>());
    return refusal(answer.json);
}

// A path the page gave, as the real path of the file it names within the commands' file scope,
// none of the program's own files.
Result<std::filesystem::path> confined_file(AppHandle& app, const std::string& page_text) {
    auto named = path_from_page(page_text);
    if (!named) return named.error();
    auto file = open_page_file(app, *named);
    if (!file) return file.error();
    return std::move(file->real_path);
}

// The whole of the opened file, of the size it had when it was checked (within the limit).
Result<std::string> read_picture(const std::string& named, const CheckedFile& file) {
    auto cannot = [&](const std::string& why) {
        return AppError::message("Cannot copy " + named + ": " + why);
    };
    std::string bytes(file.size, '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pread(file.fd.get(), bytes.data() + done, bytes.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return cannot(fmt_error(error_from_errno(errno)));
        // Cut short while it was read: half a picture is no picture.
        if (n == 0) return cannot("the file changed while it was read");
        done += size_t(n);
    }
    return bytes;
}

// The picture's bytes and type for the clipboard, read from the file that was checked.
Result<std::pair<std::string, std::string>> picture_for_clipboard(AppHandle& app,
                                                                  const std::string& page_text) {
    auto named = path_from_page(page_text);
    if (!named) return named.error();
    auto file = open_page_file(app, *named);
    if (!file) return file.error();
    std::string media_type = media_type_for(file->real_path);
    if (!media_type.starts_with("image/")) return AppError::message("copyPicture needs a picture");
    if (file->size > kMaxCopiedPictureBytes) {
        return AppError::message("Cannot copy " + *named + ": pictures larger than " +
                                 std::to_string(kMaxCopiedPictureBytes >> 20) +
                                 " MiB cannot be copied");
    }
    auto bytes = read_picture(*named, *file);
    if (!bytes) return bytes.error();
    return std::pair{std::move(bytes).value(), std::move(media_type)};
}

// The page's picture goes to the clipboard as the file's own bytes: the web view's own copy
// decodes the picture and encodes it again, which costs more than taking the screenshot. The file
// is read on the blocking pool, never on the thread that serves the pages; only the clipboard is
// taken on the main thread.
void copy_picture(AppHandle& app, BridgeWindowOps& ops, const Json& message,
                  std::function<void(BridgeReply)> reply) {
    auto it = message.find("path");
    if (it == message.end() || !it->is_string()) {
        reply(refusal("copyPicture needs a path"));
        return;
    }
    app.runtime.spawn_blocking_raw(
        [&app, &ops, page_text = it->get<std::string>(), reply = std::move(reply)]() mutable {
            auto picture = picture_for_clipboard(app, page_text);
            if (!picture) {
                reply(refusal(fmt_error(picture.error())));
                return;
            }
            auto offer = [&ops, picture = std::move(picture).value(), reply]() mutable {
                reply(from_status(
                    ops.offer_picture(std::move(picture.first), std::move(picture.second))));
            };
            if (app.main_thread.is_current()) {
                offer();
            } else if (!app.main_thread.post(std::move(offer))) {
                reply(refusal("Zorvo is closing"));
            }
        });
}

// A path as text names no file where the path is no UTF-8 (the page holds its bytes' escaped
// form): the path goes to the clipboard as the file itself, for a paste to name that file.
BridgeReply copy_path(AppHandle& app, BridgeWindowOps& ops, const Json& message) {
    auto it = message.find("path");
    if (it == message.end() || !it->is_string()) return refusal("copyPath needs a path");
    auto file = confined_file(app, it->get<std::string>());
    if (!file) return refusal(fmt_error(file.error()));
    return from_status(ops.offer_path(file->native()));
}

}  // namespace

void handle_bridge_message(AppHandle& app, const CommandTable& table, BridgeWindowOps& ops,
                           std::string_view window, std::string_view page_uri,
                           std::string_view message_json, std::function<void(BridgeReply)> reply) {
    if (!is_own_page_uri(page_uri)) {
        log_line("[bridge] refused a message from " + std::string(page_uri));
        reply(refusal("Calls are accepted only from Zorvo's own pages"));
        return;
    }
    auto parsed = parse_json(message_json);
    if (!parsed || !parsed->value.is_object() || !parsed->value.contains("kind") ||
        !parsed->value["kind"].is_string()) {
        reply(refusal("malformed bridge message"));
        return;
    }
    const Json& message = parsed->value;
    std::string kind = message["kind"].get<std::string>();
    auto text_field = [&](const char* key) -> std::string {
        auto it = message.find(key);
        return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
    };

    if (kind == "invoke") {
        std::string name = text_field("name");
        if (table.find(name) == nullptr) {
            reply(refusal(command_not_found_text(name)));
            return;
        }
        if (!window_may_call(window, name)) {
            log_line("[bridge] " + not_allowed_text(window, name));
            reply(refusal(not_allowed_text(window, name)));
            return;
        }
        Json args = Json::object();
        if (auto it = message.find("args"); it != message.end() && !it->is_null()) {
            if (!it->is_object()) {
                reply(refusal("invalid args for command " + name + ": expected an object"));
                return;
            }
            args = *it;
        }
        CommandCall call{name, std::move(args), std::string(window),
                         [reply](CommandAnswer answer) { reply(from_answer(answer)); }};
        dispatch_command(app, table, std::move(call));
        return;
    }

    std::string operation = kind == "window" ? text_field("op") : kind;
    if (!window_may_use(window, operation)) {
        reply(refusal(not_allowed_text(window, operation.empty() ? kind : operation)));
        return;
    }
    if (kind == "window" && window == kMainWindow && operation == "hide") {
        // The title bar's Close is the main window's close: the HUD takes its place.
        on_main_window_event(app, window, WindowEvent::CloseRequested);
        reply(from_status({}));
    } else if (kind == "window") {
        reply(from_status(ops.window_operation(window, operation)));
    } else if (kind == "openUrl") {
        std::string url = text_field("url");
        if (!url_may_be_opened(url)) {
            reply(refusal(url_not_allowed_text(url)));
            return;
        }
        reply(from_status(app.opener.open_url(url)));
    } else if (kind == "dragOut") {
        auto it = message.find("paths");
        if (it == message.end() || !it->is_array() || it->empty()) {
            reply(refusal("dragOut needs a list of paths"));
            return;
        }
        std::vector<std::string> confined;
        for (const Json& path : *it) {
            if (!path.is_string()) {
                reply(refusal("dragOut needs a list of paths"));
                return;
            }
            auto inside = confined_file(app, path.get<std::string>());
            if (!inside) {
                reply(refusal(fmt_error(inside.error())));
                return;
            }
            confined.push_back(inside->string());
        }
        reply(from_status(ops.start_drag_out(window, std::move(confined))));
    } else if (kind == "copyPicture") {
        copy_picture(app, ops, message, std::move(reply));
    } else if (kind == "copyPath") {
        reply(copy_path(app, ops, message));
    } else {
        reply(refusal("unknown bridge message " + kind));
    }
}

}  // namespace zorvo
