#include "media/thumbnails.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "app/app_folders.h"
#include "app/app_handle.h"
#include "core/atomic_file.h"
#include "core/page_path.h"
#include "core/utf8.h"
#include "media/ffmpeg_runner.h"
#include "media/media_paths.h"
#include "media/name_key.h"
#include "media/picture_header.h"
#include "media/picture_orientation.h"

namespace zorvo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kThumbnailExtension = ".jpg";

// Stem and extension as file names split them: the only point of ".hidden" is not an extension.
std::pair<std::string, std::string> split_name(const fs::path& source) {
    std::string name = source.filename().string();
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {name, ""};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

constexpr std::string_view kThumbnailScale = "scale=480:-2:flags=fast_bilinear";

// A video's frame half a second in (`seek`) or its first; a picture's only frame, turned by
// `turn` (ffmpeg filters) the way the pages show it.
std::vector<std::string> grab_args(const fs::path& source, const fs::path& out, bool video,
                                   bool seek, const std::string& turn) {
    std::vector<std::string> args{"-y"};
    if (seek) extend_args(args, {"-fflags", "+fastseek", "-noaccurate_seek", "-ss", "0.5"});
    extend_args(args, {"-threads", "1"});
    extend_args(args, video ? std::vector<std::string>{"-i", path_text(source)}
                            : picture_input_args(path_text(source)));
    std::string filters =
        turn.empty() ? std::string(kThumbnailScale) : turn + "," + std::string(kThumbnailScale);
    // One picture under exactly this name: without "-update" a "%d" in it would be numbered.
    extend_args(args, {"-an", "-sn", "-dn", "-frames:v", "1", "-vf", filters, "-q:v", "4",
                       "-update", "1", path_text(out)});
    return args;
}

bool has_content(const fs::path& file) {
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    return !ec && size > 0;
}

// What a private temporary's name adds to its thumbnail's stem at most: ".part-<pid>-<counter>"
// with a pid of 10 digits and a counter of 20, and the extension.
constexpr size_t kPartNameRoom =
    std::string_view(".part--").size() + 10 + 20 + kThumbnailExtension.size();

fs::path private_temp(const fs::path& thumb) {
    static std::atomic<uint64_t> counter{0};
    std::string stem = thumb.stem().string();
    // Cut to fit a file name; the pid and the counter keep it apart from the others.
    stem.resize(std::min(stem.size(), size_t{NAME_MAX} - kPartNameRoom));
    std::string name = stem + ".part-" + std::to_string(::getpid()) + "-" +
                       std::to_string(counter.fetch_add(1)) + std::string(kThumbnailExtension);
    return thumb.parent_path() / name;
}

// A cache name too long for a file name (each byte that is not UTF-8 takes three characters): its
// beginning, cut between characters, then "~" and the key of the whole, which keeps it apart from
// every other. No name that fits is one of these: those end in "-<size>", digits only.
std::string shortened(const std::string& name) {
    const std::string key = "~" + name_key(name);
    return std::string(utf8_prefix(name, NAME_MAX - kThumbnailExtension.size() - key.size())) + key;
}

}  // namespace

std::string thumbnail_name(const fs::path& source) {
    auto [stem, extension] = split_name(source);
    // Escaped rather than read as text, so names that read alike (bytes that are not UTF-8 and
    // U+FFFD, two Latin-1 names) keep thumbnails of their own.
    stem = escaped_bytes(stem);
    extension = escaped_bytes(extension);
    std::error_code ec;
    uintmax_t size = fs::file_size(source, ec);
    if (ec) size = 0;
    std::string name = stem + "-" + extension + "-" + std::to_string(size);
    if (name.size() + kThumbnailExtension.size() > NAME_MAX) name = shortened(name);
    return name + std::string(kThumbnailExtension);
}

Result<fs::path> thumbnail_path(AppHandle& app, const fs::path& source) {
    auto folder = local_app_subfolder(app, "thumbs");
    if (!folder) return folder.error();
    return *folder / thumbnail_name(source);
}

bool is_video_file(const fs::path& source) {
    std::string extension = split_name(source).second;
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "mp4" || extension == "mov" || extension == "mkv" || extension == "webm";
}

Result<std::string> thumbnail_job(AppHandle& app, std::string_view path) {
    auto source = open_page_file(app, path);
    if (!source) return source.error();
    auto thumb = thumbnail_path(app, source->real_path);
    if (!thumb) return thumb.error();
    std::error_code ec;
    if (fs::exists(*thumb, ec)) return path_text(*thumb);

    if (auto readable = check_picture_readable(source->fd.get()); !readable) {
        return readable.error();
    }
    FfmpegContext ffmpeg = ffmpeg_context(app);
    const fs::path input = share_with_ffmpeg(ffmpeg, *source);
    FfmpegRunOptions options;
    options.time_limit = std::chrono::seconds(60);
    options.product = "a thumbnail";
    // A library of hundreds of files keeps several grabs running for minutes: they give way to
    // the pages, whose thread draws the cards, as the other background jobs do.
    options.nice_increment = kBackgroundNice;
    fs::path temp = private_temp(*thumb);
    bool video = is_video_file(source->real_path);
    const std::string turn = video ? "" : orientation_filters(picture_orientation(input));
    Status ran = run_ffmpeg(ffmpeg, grab_args(input, temp, video, video, turn), options);
    // A video shorter than the seek gives no frame and no error: take its first frame instead.
    if (ran && video && !has_content(temp)) {
        ran = run_ffmpeg(ffmpeg, grab_args(input, temp, true, false, turn), options);
    }
    if (!ran) {
        fs::remove(temp, ec);
        return ran.error();
    }
    if (!has_content(temp)) {
        fs::remove(temp, ec);
        return AppError::message("thumbnail not produced");
    }
    // A cached file is answered as it is from then on, so it must be whole after a power cut.
    if (auto placed = place_written_file(temp, *thumb); !placed) return placed.error();
    return path_text(*thumb);
}

}  // namespace zorvo
