#include "media/media_paths.h"

#include "app/path_scope.h"
#include "media/ffmpeg_runner.h"

namespace zorvo {

namespace fs = std::filesystem;

Result<fs::path> confined_media_file(AppHandle& app, std::string_view path) {
    auto confined = confine_to_file_scope(app, path);
    if (!confined) return confined.error();
    std::error_code ec;
    auto status = fs::status(*confined, ec);
    if (ec) return error_from_io(ec);
    if (!fs::is_regular_file(status)) {
        return AppError::message("not a regular file: " + std::string(path));
    }
    return confined;
}

fs::path share_with_ffmpeg(FfmpegContext& ffmpeg, const CheckedFile& file) {
    ffmpeg.shared_fds.push_back(file.fd.get());
    return fs::path("/proc/self/fd") / std::to_string(file.fd.get());
}

}  // namespace zorvo
