/*
 * Finds a JPEG's EXIF orientation by walking its segments through a ByteReader and parsing the
 * TIFF data of each Exif APP1 segment. Only the first IFD's orientation entry is read, and only a
 * SHORT with one value from 1 to 8 counts. The two readers differ only in where the bytes come
 * from: an in-memory view, or pread on a file opened here. When the data is short or malformed,
 * the search stops and the picture counts as stored. orientation_filters maps the result to ffmpeg
 * filters.
 */
#include "media/picture_orientation.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/unique_fd.h"

namespace zorvo {

namespace {

constexpr uint8_t kMarkerStart = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kApp1 = 0xE1;
// The explicit length keeps both zero bytes, which a plain literal would drop at the first one.
constexpr std::string_view kExifHeader{"Exif\0\0", 6};
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;
constexpr size_t kIfdEntrySize = 12;
// Segments a JPEG may hold before its picture data; past that the file is no photo worth reading.
constexpr int kMostSegments = 1024;

uint8_t byte_at(std::string_view bytes, size_t at) {
    return static_cast<uint8_t>(bytes[at]);
}

// A TIFF number of `size` bytes (2 or 4) at `at`, which the caller has checked lies inside.
uint32_t number_at(std::string_view bytes, size_t at, size_t size, bool big_endian) {
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) {
        size_t from = big_endian ? at + i : at + size - 1 - i;
        value = (value << 8) | byte_at(bytes, from);
    }
    return value;
}

// The orientation held in one APP1 segment's content (after its length), if a well-formed tag
// is there.
int segment_orientation(std::string_view segment) {
    if (!segment.starts_with(kExifHeader)) return 0;
    std::string_view tiff = segment.substr(kExifHeader.size());
    if (tiff.size() < 8) return 0;
    bool big_endian = false;
    if (tiff.starts_with("MM")) {
        big_endian = true;
    } else if (!tiff.starts_with("II")) {
        return 0;
    }
    // 42 is the TIFF header's fixed marker.
    if (number_at(tiff, 2, 2, big_endian) != 42) return 0;
    uint32_t ifd = number_at(tiff, 4, 4, big_endian);
    // The offset counts from the TIFF start; testing `ifd > size` first keeps the subtraction from
    // wrapping.
    if (ifd > tiff.size() || tiff.size() - ifd < 2) return 0;
    uint32_t entries = number_at(tiff, ifd, 2, big_endian);
    size_t at = size_t{ifd} + 2;
    // Stops at the data's end even if the entry count claims more.
    for (uint32_t i = 0; i < entries && tiff.size() - at >= kIfdEntrySize;
         ++i, at += kIfdEntrySize) {
        if (number_at(tiff, at, 2, big_endian) != kOrientationTag) continue;
        if (number_at(tiff, at + 2, 2, big_endian) != kShortType) continue;
        if (number_at(tiff, at + 4, 4, big_endian) != 1) continue;
        // A single SHORT sits in the first two bytes of the four-byte value field.
        uint32_t value = number_at(tiff, at + 8, 2, big_endian);
        if (value >= 1 && value <= 8) return static_cast<int>(value);
    }
    return 0;
}

}  // namespace

int exif_orientation(const ByteReader& read) {
    std::string start = read(0, 2);
    if (start.size() < 2 || byte_at(start, 0) != kMarkerStart ||
        byte_at(start, 1) != kStartOfImage) {
        return kStoredOrientation;
    }
    uint64_t at = 2;
    // Fill bytes count toward the cap too, so a malformed file cannot keep the loop running for
    // long.
    for (int segment = 0; segment < kMostSegments; ++segment) {
        std::string head = read(at, 4);
        if (head.size() < 4 || byte_at(head, 0) != kMarkerStart) break;
        uint8_t marker = byte_at(head, 1);
        if (marker == kMarkerStart) {  // a fill byte before the marker
            at += 1;
            continue;
        }
        if (marker == kStartOfScan || marker == kEndOfImage) break;
        // The length includes its own two bytes, so a value under 2 is malformed and the content
        // is length minus 2.
        size_t length = (size_t{byte_at(head, 2)} << 8) | byte_at(head, 3);
        if (length < 2) break;
        if (marker == kApp1) {
            std::string content = read(at + 4, length - 2);
            if (content.size() < length - 2) break;
            // An APP1 segment without a usable tag does not end the search.
            if (int found = segment_orientation(content); found != 0) return found;
        }
        // From at=2 with length 16, the next marker is at 20.
        at += 2 + length;
    }
    return kStoredOrientation;
}

int exif_orientation(std::string_view file_bytes) {
    return exif_orientation([file_bytes](uint64_t offset, size_t size) {
        // substr already stops at the end, so the reader returns fewer bytes there.
        if (offset >= file_bytes.size()) return std::string();
        return std::string(file_bytes.substr(offset, size));
    });
}

int picture_orientation(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return kStoredOrientation;
    return exif_orientation([&fd](uint64_t offset, size_t size) {
        std::string bytes(size, '\0');
        size_t got = 0;
        while (got < size) {
            ssize_t n = ::pread(fd.get(), bytes.data() + got, size - got, off_t(offset + got));
            // Reads cut short by EINTR are retried; an error or the end of the file stops the loop
            // with fewer bytes.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        bytes.resize(got);
        return bytes;
    });
}

std::string orientation_filters(int orientation) {
    // EXIF numbers them: mirrored, turned half round, flipped, mirrored along the diagonal, a
    // quarter turn clockwise, mirrored along the other diagonal, a quarter turn anticlockwise.
    static constexpr std::array<const char*, 8> kFilters = {
        "",           "hflip", "hflip,vflip", "vflip", "transpose=0", "transpose=1", "transpose=3",
        "transpose=2"};
    // A value out of range yields no filters, just like 1; 6 selects kFilters[5], "transpose=1".
    if (orientation < 1 || orientation > 8) return "";
    return kFilters[size_t(orientation - 1)];
}

}  // namespace zorvo
