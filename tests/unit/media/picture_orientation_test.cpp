/*
 * Checks how a JPEG's EXIF orientation tag is found: exif_orientation walks the segments after the
 * start marker, and the tests build its bytes from kStart, segments made by testing::exif_segment,
 * and kScan. Only a single-valued SHORT tag with an accepted value, placed before the scan marker,
 * sets the result; 0 and 9 are not accepted. A LONG or SLONG type, a count of two, a cut or
 * overlong segment, or bytes that are not a JPEG all give 1. A second test bends the IFD offset
 * and entry count, and picture_orientation is checked on a file on disk.
 */
#include "media/picture_orientation.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/exif_photo.h"
#include "support/temp_dir.h"

namespace zorvo {
namespace {

using testing::OrientationTag;

// The head of a JPEG as far as the orientation goes: its start, then where the picture data
// would begin.
const std::string kStart("\xFF\xD8", 2);
// The start-of-scan marker with a length of 4; a tag placed after it is not read.
const std::string kScan("\xFF\xDA\x00\x04\x00\x00", 6);

// An APP1 segment of other content (as XMP is written).
std::string other_app1(const std::string& content) {
    // A segment's length counts its own two length bytes but not the marker: 28 bytes of content
    // give 30, written high byte first as 0x00 0x1E.
    size_t length = content.size() + 2;
    return std::string("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + content;
}

TEST(ExifOrientation, OnlyAWellFormedTagBeforeThePictureTurnsIt) {
    const std::string six = testing::exif_segment({6, testing::kExifShort, 1, false});
    const std::string app0 = std::string("\xFF\xE0\x00\x06JFIF", 8);
    struct Case {
        const char* name;
        std::string bytes;
        int orientation;
    };
    const Case cases[] = {
        {"a SHORT", kStart + six + kScan, 6},
        {"a SHORT, big-endian",
         kStart + testing::exif_segment({8, testing::kExifShort, 1, true}) + kScan, 8},
        {"after other segments and fill bytes",
         kStart + app0 + other_app1("http://ns.adobe.com/xap/1.0/") + "\xFF\xFF" + six + kScan, 6},
        {"an SLONG", kStart + testing::exif_segment({6, testing::kExifSlong, 1, false}) + kScan, 1},
        {"a LONG", kStart + testing::exif_segment({6, testing::kExifLong, 1, true}) + kScan, 1},
        {"two values", kStart + testing::exif_segment({6, testing::kExifShort, 2, false}) + kScan,
         1},
        {"no orientation", kStart + testing::exif_segment({0, testing::kExifShort, 1, false}), 1},
        {"past the last", kStart + testing::exif_segment({9, testing::kExifShort, 1, false}), 1},
        {"after the picture data", kStart + kScan + six, 1},
        {"not a JPEG", "\x89PNG\r\n\x1A\n" + six, 1},
        {"nothing", "", 1},
        {"a segment longer than the file", kStart + six.substr(0, six.size() - 3), 1},
        {"a segment's length cut", kStart + "\xFF\xE1\x00", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exif_orientation(std::string_view(c.bytes)), c.orientation) << c.name;
    }
}

TEST(ExifOrientation, ReadsNoFurtherThanTheSegmentHolds) {
    // The IFD's place and its count of entries point past the segment: the entries that are
    // there are read, nothing beyond.
    std::string six = testing::exif_segment({6, testing::kExifShort, 1, false});
    // The TIFF header starts 10 bytes in (marker 2, length 2, "Exif\0\0" 6), so tiff + 4 is the
    // first byte of the header's IFD offset.
    const size_t tiff = 4 + 6;  // marker and length, "Exif\0\0"
    std::string far_ifd = six;
    far_ifd[tiff + 4] = '\xF0';
    EXPECT_EQ(exif_orientation(std::string_view(kStart + far_ifd + kScan)), 1);
    std::string many_entries = six;
    // Bytes tiff + 8 and + 9 hold the IFD's entry count; 0xFFFF claims far more entries than
    // exist, yet the one real entry still reads as 6 even with no kScan after it.
    many_entries[tiff + 8] = '\xFF';
    many_entries[tiff + 9] = '\xFF';
    EXPECT_EQ(exif_orientation(std::string_view(kStart + many_entries)), 6);
}

TEST(PictureOrientation, ReadsTheFilesHead) {
    testing::TempDir dir;
    // 100000 bytes of filler after the scan marker make the file far larger than its head; the tag
    // is still found.
    std::ofstream(dir / "photo.jpg", std::ios::binary)
        << kStart + testing::exif_segment({5, testing::kExifShort, 1, true}) + kScan +
               std::string(100000, '\x55');
    EXPECT_EQ(picture_orientation(dir / "photo.jpg"), 5);
    // A file that cannot be opened gives kStoredOrientation rather than an error.
    EXPECT_EQ(picture_orientation(dir / "missing.jpg"), kStoredOrientation);
}

}  // namespace
}  // namespace zorvo
