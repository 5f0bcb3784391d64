/*
 * Lists, opens, reveals, deletes and uploads the media files the pages show. list_media_folder
 * scans one folder, keeps regular files whose names classify as a video or an image, and sorts
 * them newest first; to_json shapes each entry for a page. The other operations take a path from a
 * page and confine or open it through the app's checked helpers before they act on it.
 */
#include "media/local_library.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "app/app_folders.h"
#include "app/app_handle.h"
#include "app/checked_removal.h"
#include "app/events.h"
#include "app/settings_file.h"
#include "app/upload_service.h"
#include "core/page_path.h"
#include "media/ffmpeg_runner.h"
#include "media/media_paths.h"
#include "media/thumbnails.h"

namespace zorvo {

namespace fs = std::filesystem;

// The path goes through page_path before it reaches the page; size is in bytes, and modified is
// whole seconds.
Json to_json(const FileEntry& e) {
    Json out = Json::object();
    out["path"] = page_path(e.path);
    out["name"] = e.name;
    out["isVideo"] = e.is_video;
    out["size"] = e.size;
    out["modified"] = e.modified;
    return out;
}

namespace {

enum class MediaClass { None, Video, Image };

// Rejects, in order, empty and hidden names, ".raw.mp4" files, names without a dot, names whose
// stem ends in ".tmp", and extensions that are not valid UTF-8. It then matches the lower-cased
// extension. For example, "Clip.MP4" is a Video, while "clip.tmp.mp4" and "clip.raw.mp4" are None.
MediaClass classify(std::string_view name) {
    if (name.empty() || name.front() == '.') return MediaClass::None;
    if (name.size() >= 8 && name.ends_with(".raw.mp4")) return MediaClass::None;
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return MediaClass::None;
    // An export or clip still being written, or left by a failed run, is not a capture.
    if (name.substr(0, dot).ends_with(".tmp")) return MediaClass::None;
    std::string_view raw = name.substr(dot + 1);
    // lossy_text alters only invalid UTF-8, so any difference means the extension's bytes are not
    // text.
    if (lossy_text(raw) != raw) return MediaClass::None;
    std::string ext(raw);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* v : {"mp4", "mov", "mkv", "webm"}) {
        if (ext == v) return MediaClass::Video;
    }
    for (const char* i : {"png", "jpg", "jpeg", "gif", "webp"}) {
        if (ext == i) return MediaClass::Image;
    }
    return MediaClass::None;
}

}  // namespace

// Entries come in directory order and are classified by name before any stat, so other files cost
// no system call. An entry that fstatat cannot stat, such as one removed since readdir, is
// skipped.
Result<std::vector<FileEntry>> list_media_folder(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return error_from_errno(errno);
    int dir_fd = ::dirfd(dir);
    std::vector<FileEntry> entries;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        MediaClass kind = classify(name);
        if (kind == MediaClass::None) continue;
        struct stat info {};
        // Followed through a link; a folder or a device named like a video is none.
        if (::fstatat(dir_fd, entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode)) continue;
        FileEntry out;
        out.path = (folder / entry->d_name).native();
        // The shown name has invalid bytes replaced, while path keeps the exact bytes for
        // reopening the file.
        out.name = lossy_text(name);
        out.is_video = kind == MediaClass::Video;
        out.size = static_cast<uint64_t>(info.st_size);
        // A modification time at or before the epoch is stored as 0.
        out.modified = info.st_mtim.tv_sec > 0 ? static_cast<uint64_t>(info.st_mtim.tv_sec) : 0;
        entries.push_back(std::move(out));
    }
    ::closedir(dir);
    // A stable sort by descending seconds keeps directory order among files modified in the same
    // second.
    std::stable_sort(entries.begin(), entries.end(), [](const FileEntry& a, const FileEntry& b) {
        return a.modified > b.modified;
    });
    return entries;
}

// A failure to locate the videos folder is returned before any scan.
Result<std::vector<FileEntry>> list_local_files(AppHandle& app) {
    auto folder = videos_folder(app);
    if (!folder) return folder.error();
    return list_media_folder(*folder);
}

// Acts only on a path that confined_media_file accepts, and returns its error unchanged.
Status open_local_file(AppHandle& app, std::string_view path) {
    auto file = confined_media_file(app, path);
    if (!file) return file.error();
    return app.opener.open_path(*file);
}

Status reveal_in_finder(AppHandle& app, std::string_view path) {
    auto file = confined_media_file(app, path);
    if (!file) return file.error();
    return app.opener.reveal(*file);
}

// Finds the thumbnail's path before the removal and reports an error in finding it only after the
// file is gone, so that error never keeps the file. A failed thumbnail removal is ignored.
Status delete_local_file(AppHandle& app, std::string_view path) {
    const FilePlaces places = page_file_places(app);
    auto file = open_file_in(places, path);
    if (!file) return file.error();
    // The thumbnail's name needs the file's size, so it is worked out while the file exists.
    auto thumb = thumbnail_path(app, file->real_path);
    Status removed = remove_checked_file(places, *file, path);
    if (!removed) return removed;
    if (!thumb) return thumb.error();
    (void)remove_file(*thumb);
    return {};
}

// The opened, checked descriptor moves into the upload job, with the real path alongside it.
Status upload_local_file(AppHandle& app, std::string_view path) {
    auto file = open_page_file(app, path);
    if (!file) return file.error();
    Settings settings = load_settings(app);
    // The job sends the file opened and checked here, whatever the name leads to by then.
    std::vector<UniqueFd> opened;
    opened.push_back(std::move(file->fd));
    app.uploads.spawn_upload(app, new_job_id(app), {file->real_path.native()}, std::move(opened),
                             settings.privacy, std::nullopt, std::nullopt, std::nullopt);
    return {};
}

}  // namespace zorvo
