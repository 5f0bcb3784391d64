#include "media/picture_header.h"

#include <unistd.h>

#include <array>
#include <string_view>

namespace zorvo {

namespace {

// How far into a JPEG its frame header is looked for: past the metadata segments a camera
// writes before it, which are at most 64 KiB each.
constexpr uint64_t kJpegSearchBytes = 4 << 20;

using Bytes = std::array<unsigned char, 32>;

bool read_at(int fd, uint64_t offset, unsigned char* into, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t got = ::pread(fd, into + done, count - done, off_t(offset + done));
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

uint32_t big16(const unsigned char* p) {
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t big32(const unsigned char* p) {
    return big16(p) << 16 | big16(p + 2);
}
uint32_t little16(const unsigned char* p) {
    return uint32_t(p[1]) << 8 | p[0];
}
uint32_t little24(const unsigned char* p) {
    return uint32_t(p[2]) << 16 | little16(p);
}

bool starts_with(const Bytes& bytes, size_t at, std::string_view text) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()) + at, text.size()) == text;
}

// The start-of-frame segment's size, after the segments before it.
std::optional<PictureHeader> read_jpeg(int fd) {
    uint64_t at = 2;
    std::array<unsigned char, 9> segment{};
    while (at < kJpegSearchBytes && read_at(fd, at, segment.data(), 4)) {
        if (segment[0] != 0xFF) return std::nullopt;
        const unsigned char marker = segment[1];
        if (marker == 0xFF) {  // a fill byte before the marker
            ++at;
            continue;
        }
        // SOF0 to SOF15, apart from the tables DHT (C4), JPG (C8) and DAC (CC).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            if (!read_at(fd, at, segment.data(), segment.size())) return std::nullopt;
            return PictureHeader{big16(segment.data() + 7), big16(segment.data() + 5), false};
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // the end, or the data
        at += 2 + big16(segment.data() + 2);
    }
    return std::nullopt;
}

// A WebP's canvas (extended form) or its one frame (lossy or lossless).
std::optional<PictureHeader> read_webp(const Bytes& head) {
    if (starts_with(head, 12, "VP8X")) {
        const bool animated = (head[20] & 0x02) != 0;
        return PictureHeader{little24(head.data() + 24) + 1, little24(head.data() + 27) + 1,
                             animated};
    }
    if (starts_with(head, 12, "VP8 ")) {
        return PictureHeader{little16(head.data() + 26) & 0x3FFF,
                             little16(head.data() + 28) & 0x3FFF, false};
    }
    if (starts_with(head, 12, "VP8L") && head[20] == 0x2F) {
        const uint32_t bits = little16(head.data() + 21) | uint32_t(little16(head.data() + 23))
                                                               << 16;
        return PictureHeader{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1, false};
    }
    return std::nullopt;
}

}  // namespace

Status check_picture_readable(int fd) {
    auto header = read_picture_header(fd);
    if (header && header->animated_webp) {
        return AppError::message("Animated WebP is not supported");
    }
    return {};
}

std::optional<PictureHeader> read_picture_header(int fd) {
    Bytes head{};
    if (!read_at(fd, 0, head.data(), 4)) return std::nullopt;
    if (head[0] == 0xFF && head[1] == 0xD8) return read_jpeg(fd);
    if (!read_at(fd, 0, head.data(), head.size())) return std::nullopt;
    if (starts_with(head, 0, "\x89PNG\r\n\x1A\n") && starts_with(head, 12, "IHDR")) {
        return PictureHeader{big32(head.data() + 16), big32(head.data() + 20), false};
    }
    if (starts_with(head, 0, "GIF87a") || starts_with(head, 0, "GIF89a")) {
        return PictureHeader{little16(head.data() + 6), little16(head.data() + 8), false};
    }
    if (starts_with(head, 0, "RIFF") && starts_with(head, 8, "WEBP")) return read_webp(head);
    return std::nullopt;
}

}  // namespace zorvo
