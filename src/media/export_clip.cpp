#include "media/export_clip.h"

#include "app/app_folders.h"
#include "app/app_handle.h"
#include "app/capture_naming.h"
#include "app/checked_removal.h"
#include "app/events.h"
#include "app/settings_file.h"
#include "app/upload_service.h"
#include "media/edit_render.h"
#include "media/media_paths.h"
#include "media/picture_header.h"

namespace zorvo {

namespace fs = std::filesystem;

Result<std::string> export_clip(AppHandle& app, std::string_view path, EditSpec spec, bool upload) {
    auto input = open_page_file(app, path);
    if (!input) return input.error();
    if (auto readable = check_picture_readable(input->fd.get()); !readable) {
        return readable.error();
    }
    Settings settings = load_settings(app);
    ExportKind kind = export_kind(spec);
    auto output = new_capture_path(app, export_extension(kind), !upload);
    if (!output) return output.error();

    FfmpegContext ffmpeg = ffmpeg_context(app);
    // The render ends before this function returns, so the input stays open while ffmpeg reads it.
    fs::path in = share_with_ffmpeg(ffmpeg, *input);
    Status rendered = [&]() -> Status {
        try {
            return render_edit(ffmpeg, in, *output, spec);
        } catch (const std::exception& e) {
            return AppError::io(std::string("export job failed: ") + e.what());
        }
    }();
    if (!rendered) {
        // What ffmpeg wrote before it failed is no export of anything.
        std::error_code ec;
        fs::remove(temp_output_path(*output), ec);
        return rendered.error();
    }

    std::string text = path_text(*output);
    if (upload) {
        app.uploads.spawn_upload(app, new_job_id(app), {text}, {}, settings.privacy, std::nullopt,
                                 std::nullopt, std::nullopt);
    } else {
        emit_local_saved(app, text);
    }
    return text;
}

void discard_clip(AppHandle& app, std::string_view path) {
    // Only captures sent for review live in the captures folder; thumbnails, previews and the
    // replay buffer beside it are never the editor's to delete.
    auto local = captures_dir(app);
    if (!local) return;
    const FilePlaces places{std::vector<std::filesystem::path>{*local}, own_folders(app)};
    auto file = open_file_in(places, path);
    if (file) (void)remove_checked_file(places, *file, path);
}

}  // namespace zorvo
