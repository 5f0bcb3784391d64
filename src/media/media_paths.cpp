/*
 * Turns a page-supplied path into a checked real path, or into a /proc/self/fd name that lets
 * ffmpeg read the already-opened descriptor.
 */
#include "media/media_paths.h"

#include "media/ffmpeg_runner.h"

namespace zorvo {

namespace fs = std::filesystem;

Result<fs::path> confined_media_file(AppHandle& app, std::string_view path) {
    auto file = open_page_file(app, path);
    if (!file) return file.error();
    return std::move(file->real_path);
}

fs::path share_with_ffmpeg(FfmpegContext& ffmpeg, const CheckedFile& file) {
    ffmpeg.shared_fds.push_back(file.fd.get());
    // The descriptor is also recorded in shared_fds so ffmpeg can open it under this name.
    fs::path shared = fs::path("/proc/self/fd") / std::to_string(file.fd.get());
    ffmpeg.input_names.push_back({shared.native(), lossy_text(file.real_path.filename().native())});
    return shared;
}

}  // namespace zorvo
