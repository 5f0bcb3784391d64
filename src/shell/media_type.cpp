/*
 * Maps a file's extension, compared without regard to case, to the media type of the image, video
 * and audio files the pages read.
 */
#include "shell/media_type.h"

#include <cctype>

namespace zorvo {

std::string media_type_for(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // Lowercasing first makes PHOTO.JPG and photo.jpg both give image/jpeg. A name without an
    // extension yields an empty string and falls through to the default.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".gif") return "image/gif";
    if (ext == ".webp") return "image/webp";
    if (ext == ".mp4") return "video/mp4";
    if (ext == ".mov") return "video/quicktime";
    if (ext == ".webm") return "video/webm";
    if (ext == ".mkv") return "video/x-matroska";
    if (ext == ".wav") return "audio/wav";
    return "application/octet-stream";
}

}  // namespace zorvo
