#include "media/preview.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/app_folders.h"
#include "app/app_handle.h"
#include "app/events.h"
#include "core/atomic_file.h"
#include "core/folder_entries.h"
#include "core/page_path.h"
#include "core/utf8.h"
#include "media/edit_render.h"
#include "media/media_paths.h"
#include "media/name_key.h"
#include "media/picture_header.h"
#include "media/thumbnails.h"

namespace zorvo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCopySuffix = "_preview.mp4";

// A copy's name is "<stem>-<key of the source path>-<key of its version>_preview.mp4": the copies
// of one source path share everything before the version's key.
std::string prefix_with_stem(std::string_view stem, const fs::path& source) {
    return std::string(stem) + "-" + name_key(source.native()) + "-";
}

std::string copy_name(const std::string& prefix, std::string_view version) {
    return prefix + name_key(version) + std::string(kCopySuffix);
}

// The longest stem a copy keeps: its name, and the temporary name it is made under, must fit a
// file name. The keys, of fixed length, keep apart the copies of stems cut alike.
size_t longest_stem() {
    const std::string without_stem = copy_name(prefix_with_stem("", "/"), "");
    return NAME_MAX - temp_output_path(without_stem).native().size();
}

// What every copy of one source path begins with, whatever its version.
std::string copy_prefix(const fs::path& source) {
    std::string stem = source.stem().string();
    if (stem.empty() || lossy_text(stem) != stem) stem = "preview";
    return prefix_with_stem(utf8_prefix(stem, longest_stem()), source);
}

// Removes the copies of other versions of the source beside `kept`; a copy that cannot be
// removed is left for the next time.
void remove_older_copies(const fs::path& source, const fs::path& kept) {
    const std::string prefix = copy_prefix(source);
    const std::string kept_name = kept.filename().native();
    for_each_folder_entry(kept.parent_path(), [&](int folder_fd, const char* entry) {
        const std::string_view name = entry;
        if (name != kept_name && name.starts_with(prefix) && name.ends_with(kCopySuffix)) {
            ::unlinkat(folder_fd, entry, 0);
        }
    });
}

// A picture is shown as it is; one the page's decoder refuses, or ffmpeg cannot read, is told.
Result<std::string> picture_preview(AppHandle& app, const CheckedFile& source,
                                    std::string_view path) {
    if (auto readable = check_picture_readable(source.fd.get()); !readable) {
        return readable.error();
    }
    auto header = read_picture_header(source.fd.get());
    if (header && !app.page_media.shows_picture(header->width, header->height)) {
        return AppError::message(lossy_text(source.real_path.filename().native()) +
                                 " is too large to show: " + std::to_string(header->width) + "x" +
                                 std::to_string(header->height));
    }
    return std::string(path);
}

}  // namespace

std::string preview_copy_name(const fs::path& source, uintmax_t size, int64_t modified_ns) {
    return copy_name(copy_prefix(source), std::to_string(size) + ":" + std::to_string(modified_ns));
}

bool needs_playable_copy(const StreamList& streams, const PageMedia& page) {
    return streams.video && !page.plays(*streams.video);
}

Result<std::string> prepare_preview(AppHandle& app, std::string_view path) {
    auto source = open_page_file(app, path);
    if (!source) return source.error();
    if (!is_video_file(source->real_path)) return picture_preview(app, *source, path);
    FfmpegContext ffmpeg = ffmpeg_context(app);
    const fs::path input = share_with_ffmpeg(ffmpeg, *source);

    auto streams = probe_streams(ffmpeg, input);
    if (!streams) return std::string(path);
    if (streams->sound_alone()) return AppError::message(std::string(kSoundWithoutPicture));
    if (!needs_playable_copy(*streams, app.page_media)) return std::string(path);

    auto folder = local_app_subfolder(app, "preview");
    if (!folder) return folder.error();
    struct stat opened {};
    if (::fstat(source->fd.get(), &opened) != 0) return error_from_errno(errno);
    const uintmax_t size = uintmax_t(opened.st_size);
    const int64_t modified_ns =
        int64_t(opened.st_mtim.tv_sec) * 1000000000 + opened.st_mtim.tv_nsec;
    const fs::path& named = source->real_path;
    fs::path copy = *folder / preview_copy_name(named, size, modified_ns);
    std::error_code ec;
    if (fs::exists(copy, ec)) {
        remove_older_copies(named, copy);
        return path_text(copy);
    }

    emit_event(app, kPreviewPreparingEvent, Json{{"path", page_path(path)}});
    fs::path temp = temp_output_path(copy);
    // Odd frames are padded to even, as the yuv420p the page plays needs.
    std::vector<std::string> args{"-y", "-i", path_text(input), "-vf",
                                  std::string(kEvenFrameFilter)};
    extend_args(args, {"-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt",
                       "yuv420p", "-movflags", "+faststart"});
    args.push_back(path_text(temp));
    double seconds = static_cast<double>(size) / 1e6;  // a generous guess at the length
    FfmpegRunOptions options;
    options.time_limit = ffmpeg_time_limit_for(seconds);
    if (auto ran = run_ffmpeg(ffmpeg, args, options); !ran) {
        fs::remove(temp, ec);
        return ran.error();
    }
    // A cached file is answered as it is from then on, so it must be whole after a power cut.
    if (auto placed = place_written_file(temp, copy); !placed) return placed.error();
    remove_older_copies(named, copy);
    return path_text(copy);
}

}  // namespace zorvo
