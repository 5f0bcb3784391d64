#pragma once

// Small photos with an EXIF orientation, made at test time: ffmpeg's test picture as a JPEG, with
// an APP1 segment whose bytes are written here, so that each test says how its tag is written (a
// SHORT as the standard has it, or the SLONG some cameras write) and in which byte order.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/child_process.h"
#include "support/test_clip.h"

namespace zorvo::testing {

// The TIFF field types an orientation tag is found written with.
constexpr uint16_t kExifShort = 3;
constexpr uint16_t kExifLong = 4;
constexpr uint16_t kExifSlong = 9;

struct OrientationTag {
    uint32_t value = 6;
    uint16_t type = kExifShort;
    uint32_t count = 1;
    bool big_endian = false;
};

// An APP1 "Exif" segment holding one IFD with the orientation tag alone.
inline std::string exif_segment(const OrientationTag& tag) {
    std::string tiff;
    auto put = [&](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            int shift = tag.big_endian ? 8 * (bytes - 1 - i) : 8 * i;
            tiff += static_cast<char>((value >> shift) & 0xFF);
        }
    };
    tiff += tag.big_endian ? "MM" : "II";
    put(42, 2);
    put(8, 4);  // the first IFD follows the header
    put(1, 2);  // one entry
    put(0x0112, 2);
    put(tag.type, 2);
    put(tag.count, 4);
    // A value of two bytes sits at the start of the entry's four; one of four fills them.
    if (tag.type == kExifShort) {
        put(tag.value, 2);
        put(0, 2);
    } else {
        put(tag.value, 4);
    }
    put(0, 4);  // no next IFD
    std::string body = std::string("Exif\0\0", 6) + tiff;
    size_t length = body.size() + 2;
    return std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) +
           static_cast<char>(length & 0xFF) + body;
}

// The JPEG with the segment put right after its start marker, where cameras write it.
inline std::string with_orientation(const std::string& jpeg, const OrientationTag& tag) {
    return jpeg.substr(0, 2) + exif_segment(tag) + jpeg.substr(2);
}

// Writes a width x height JPEG of ffmpeg's test picture (about a kilobyte at 64x40, which
// looks different turned any way) carrying the tag; the failure says what ffmpeg said.
inline ProcessResult make_exif_photo(const std::filesystem::path& out, const OrientationTag& tag,
                                     int width = 64, int height = 40) {
    std::filesystem::path plain = out;
    plain += ".plain.jpg";
    TestClip picture;
    picture.width = width;
    picture.height = height;
    picture.one_frame = true;
    picture.tone_hz = 0;
    std::vector<std::string> argv = {"ffmpeg"};
    auto args = test_clip_arguments(picture, plain);
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end() - 1, {"-q:v", "8"});
    ProcessResult made = run_program(argv, std::chrono::minutes(1));
    if (made.exit_code != 0) return made;
    std::ifstream in(plain, std::ios::binary);
    std::string jpeg((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(out, std::ios::binary) << with_orientation(jpeg, tag);
    std::filesystem::remove(plain);
    return made;
}

}  // namespace zorvo::testing
