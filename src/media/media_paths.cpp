#include "media/media_paths.h"

#include "app/path_scope.h"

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

}  // namespace zorvo
