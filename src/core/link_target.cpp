#include "core/link_target.h"

#include <cerrno>
#include <system_error>

namespace zorvo {

namespace fs = std::filesystem;

namespace {

// As many links as the kernel follows in one path before it answers ELOOP.
constexpr int kMaxLinks = 40;

}  // namespace

Result<fs::path> follow_links(const fs::path& path) {
    fs::path current = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        std::error_code ec;
        fs::file_status status = fs::symlink_status(current, ec);
        if (status.type() == fs::file_type::not_found) return current;
        if (ec) return error_from_io(ec);
        if (status.type() != fs::file_type::symlink) return current;
        fs::path target = fs::read_symlink(current, ec);
        if (ec) return error_from_io(ec);
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return error_from_errno(ELOOP);
}

}  // namespace zorvo
