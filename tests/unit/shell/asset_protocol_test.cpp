/*
 * Tests the handler that serves files to the page. Each test builds a fake app's folder tree with
 * real files, symbolic links and hard links, sends percent-encoded paths through
 * `answer_asset_request` with an optional Range header, and checks the status, the headers and the
 * body. For answers that carry an open file, the body is rebuilt by reading each piece from that
 * file with `pread`. The byte-range parser and `percent_decode` are also checked directly against
 * tables. The harness must be built before any request, because it creates every file the cases
 * name.
 */
#include "shell/asset_protocol.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <fstream>

#include "core/page_path.h"
#include "support/fake_app.h"
#include "support/private_files.h"

namespace zorvo {
namespace {

using testing::FakeApp;
namespace fs = std::filesystem;

// Returns the first header with exactly this name, or an empty string, so a missing header and an
// empty one look the same.
std::string header(const WebResponse& r, const std::string& name) {
    for (const auto& [n, v] : r.headers) {
        if (n == name) return v;
    }
    return {};
}

// Percent-encodes every byte except letters, digits, '.', '-' and '_', so slashes become %2F
// behind one leading '/': "/a b" gives "/%2Fa%20b". The four-byte buffer holds '%', two hex digits
// and the terminator.
std::string encode(const std::string& path) {
    std::string out = "/";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// The body an answer sends: its inline text, or its pieces read from its open file.
std::string body_of(const AssetAnswer& a) {
    // Without an open file the inline body is the whole answer. Otherwise each piece's text (such
    // as multipart part headers) is followed by up to `length` bytes read at `offset`; a short
    // read shortens the span, and a failed read leaves it empty.
    if (!a.file) return a.response.body;
    std::string body;
    for (const BodyPiece& piece : a.pieces) {
        body += piece.text;
        std::string span(piece.length, '\0');
        ssize_t read = ::pread(a.file.get(), span.data(), span.size(), off_t(piece.offset));
        span.resize(read < 0 ? 0 : size_t(read));
        body += span;
    }
    return body;
}

// Only the media folder and the captures folder hold files the cases expect to get 200; config,
// Pictures and buffer hold files that must be refused.
struct AssetHarness {
    FakeApp app;
    fs::path media = app.temp / "Videos" / "Zorvo";
    fs::path local = app.temp / "data" / "app.zorvo.capture";
    AssetHarness() {
        fs::create_directories(media);
        fs::create_directories(local / "captures");
        fs::create_directories(local / "buffer");
        fs::create_directories(app.temp / "config" / "app.zorvo.capture");
        fs::create_directories(app.temp / "Pictures");
        std::ofstream(media / "clip.mp4") << "0123456789";
        std::ofstream(local / "captures" / "freeze one.png") << "PNGDATA";
        std::ofstream(local / "buffer" / "seg-1.mp4") << "segment";
        std::ofstream(app.temp / "config" / "app.zorvo.capture" / "settings.json") << "{}";
        std::ofstream(app.temp / "Pictures" / "cat.png") << "cat";
        // These links sit inside the media folder but lead to a file and a folder outside it.
        fs::create_symlink(app.temp / "Pictures" / "cat.png", media / "link.png");
        fs::create_directory_symlink(app.temp / "config", media / "config-link");
        // The relative target names the link itself, so resolving it never reaches a file.
        fs::create_symlink("loop.mp4", media / "loop.mp4");
    }
    // An empty range is sent as an empty header, which the parser treats as a request for the
    // whole file.
    AssetAnswer get(const fs::path& path, std::string range = "") {
        return answer_asset_request(asset_scope(app.handle()), encode(path.string()), range);
    }
};

TEST(AssetProtocol, StatusByPlace) {
    AssetHarness h;
    const std::vector<std::pair<fs::path, int>> cases = {
        {h.media / "clip.mp4", 200},
        {h.local / "captures" / "freeze one.png", 200},
        {h.app.temp / "config" / "app.zorvo.capture" / "settings.json", 403},
        {h.app.temp / "Pictures" / "cat.png", 403},
        {h.media / ".." / ".." / "Pictures" / "cat.png", 403},
        {h.media / "link.png", 403},
        {h.media / "config-link" / "app.zorvo.capture" / "settings.json", 403},
        {h.local / "buffer" / "seg-1.mp4", 403},
        {h.media / "missing.mp4", 404},
        {h.media / "loop.mp4", 404},  // a link to itself leads to no file
        {h.media / (std::string(NAME_MAX + 1, 'a') + ".mp4"), 404},  // no file has that name
        {h.media, 403},                                              // a folder is no file
        {"relative/clip.mp4", 403},
    };
    // Every answer, refused or not, carries the CORS origin header, and only 200 answers hold an
    // open file.
    for (const auto& [path, status] : cases) {
        AssetAnswer a = h.get(path);
        EXPECT_EQ(a.response.status, status) << path;
        EXPECT_EQ(header(a.response, "Access-Control-Allow-Origin"), "zorvo://localhost") << path;
        EXPECT_EQ(bool(a.file), status == 200) << path;
    }
    // Content-Length 7 is the length of "PNGDATA", and the type follows the .png ending.
    AssetAnswer whole = h.get(h.local / "captures" / "freeze one.png");
    EXPECT_EQ(body_of(whole), "PNGDATA");
    EXPECT_EQ(header(whole.response, "Content-Length"), "7");
    EXPECT_EQ(header(whole.response, "Content-Type"), "image/png");
}

// A hard link in a folder of the scope to any of the program's private files: its name is in
// scope, the file is not.
TEST(AssetProtocol, RefusesHardLinksToPrivateFiles) {
    AssetHarness h;
    testing::PrivateFiles own(h.app.temp.path());
    // Hard links are tried both in the captures folder and in the media folder; each must be
    // refused without opening anything.
    for (const fs::path& folder : {own.captures(), h.media}) {
        for (const fs::path& link : own.hard_links_in(folder, ".png")) {
            AssetAnswer a = h.get(link);
            EXPECT_EQ(a.response.status, 403) << link;
            EXPECT_FALSE(a.file) << link;
        }
    }
}

TEST(AssetProtocol, ANameThatIsNotUtf8IsServedUnderThePathThePageWasGiven) {
    AssetHarness h;
    // The first name reads as text exactly like the second: U+FFFD twice.
    const fs::path odd = h.media / "\xFF\xFE.png";
    const fs::path neighbour = h.media / "\xEF\xBF\xBD\xEF\xBF\xBD.png";
    std::ofstream(odd) << "odd";
    std::ofstream(neighbour) << "neighbour";
    // Both files must come back with their own content, so the path `page_path` gives the page has
    // to keep the two byte-different names apart.
    for (const auto& [file, content] : {std::pair{odd, "odd"}, std::pair{neighbour, "neighbour"}}) {
        AssetAnswer a =
            answer_asset_request(asset_scope(h.app.handle()), encode(page_path(file.native())), "");
        EXPECT_EQ(a.response.status, 200) << file;
        EXPECT_EQ(body_of(a), content);
    }
    // A path whose escapes cannot be decoded is refused with 403, not treated as a missing file.
    EXPECT_EQ(h.get("bytes:" + h.media.string() + "/%GG.png").response.status, 403);
}

TEST(AssetProtocol, RangesGivePartialContent) {
    AssetHarness h;
    // The clip holds the ten bytes "0123456789", so range 0-1 is "01" out of 10.
    AssetAnswer first_two = h.get(h.media / "clip.mp4", "bytes=0-1");
    EXPECT_EQ(first_two.response.status, 206);
    EXPECT_EQ(header(first_two.response, "Content-Range"), "bytes 0-1/10");
    EXPECT_EQ(body_of(first_two), "01");

    // An open-ended range runs to the last byte, index 9.
    AssetAnswer tail = h.get(h.media / "clip.mp4", "bytes=7-");
    EXPECT_EQ(header(tail.response, "Content-Range"), "bytes 7-9/10");
    EXPECT_EQ(body_of(tail), "789");

    // A start at 10 equals the size, so nothing can be sent: 416, with the size in Content-Range
    // and no file.
    AssetAnswer beyond = h.get(h.media / "clip.mp4", "bytes=10-20");
    EXPECT_EQ(beyond.response.status, 416);
    EXPECT_EQ(header(beyond.response, "Content-Range"), "bytes */10");
    EXPECT_FALSE(beyond.file);

    // Ranges asked for out of order come back in file order as a multipart body. Its
    // Content-Length counts boundaries and part headers, not just the four file bytes.
    AssetAnswer two = h.get(h.media / "clip.mp4", "bytes=8-9, 0-1");
    EXPECT_EQ(two.response.status, 206);
    EXPECT_EQ(header(two.response, "Content-Type"),
              "multipart/byteranges; boundary=zorvo-byteranges-7d1c4e");
    std::string body = body_of(two);
    EXPECT_EQ(
        body,
        "--zorvo-byteranges-7d1c4e\r\nContent-Type: video/mp4\r\nContent-Range: bytes "
        "0-1/10\r\n\r\n01\r\n--zorvo-byteranges-7d1c4e\r\nContent-Type: "
        "video/mp4\r\nContent-Range: bytes 8-9/10\r\n\r\n89\r\n--zorvo-byteranges-7d1c4e--\r\n");
    EXPECT_EQ(header(two.response, "Content-Length"), std::to_string(body.size()));

    // A unit other than bytes is ignored, and the whole file is sent.
    AssetAnswer ignored = h.get(h.media / "clip.mp4", "items=0-1");
    EXPECT_EQ(ignored.response.status, 200);
}

// Headers that name the same bytes many times: the answer never sends a byte twice and holds
// nothing of the file in memory.
TEST(AssetProtocol, HostileRangesAnswerEachByteAtMostOnce) {
    // Each of the three headers names the bytes of a 200000-byte file many times: 1000 whole-file
    // ranges, 5400 copies of byte 1, and 16 ranges that each run to the end.
    AssetHarness h;
    const std::string file(200000, 'v');
    std::ofstream(h.media / "big.mp4", std::ios::binary) << file;
    std::string thousand_whole, many_small, overlapping;
    for (int i = 0; i < 1000; ++i) thousand_whole += i ? ",0-" : "0-";
    for (int i = 0; i < 5400; ++i) many_small += i ? ",1-1" : "1-1";
    for (int i = 0; i < 16; ++i) overlapping += (i ? "," : "") + std::to_string(i) + "-199999";
    for (const std::string& ranges : {thousand_whole, many_small, overlapping}) {
        AssetAnswer a = h.get(h.media / "big.mp4", "bytes=" + ranges);
        // An empty inline body means the data comes only from pieces, and a piece total no larger
        // than the file means no byte is sent twice.
        EXPECT_TRUE(a.response.status == 200 || a.response.status == 206) << a.response.status;
        EXPECT_TRUE(a.response.body.empty());
        uint64_t file_bytes = 0;
        for (const BodyPiece& piece : a.pieces) file_bytes += piece.length;
        EXPECT_LE(file_bytes, file.size());
        EXPECT_EQ(header(a.response, "Content-Length"), std::to_string(body_length(a.pieces)));
    }
}

// With `unsatisfiable` set, the parser must return nothing; otherwise it returns `ranges`, where
// an empty list means the whole file.
struct RangeCase {
    std::string header;
    uint64_t size;
    std::vector<ByteRange> ranges;
    bool unsatisfiable;
};

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// "0-0,2-2,4-4,..." with n ranges, and the ranges it names.
std::string every_other_byte(int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (i ? "," : "") + std::to_string(2 * i) + "-" + std::to_string(2 * i);
    return out;
}
std::vector<ByteRange> every_other_range(int n) {
    std::vector<ByteRange> out;
    for (uint64_t i = 0; i < uint64_t(n); ++i) out.push_back({2 * i, 2 * i});
    return out;
}

TEST(ByteRanges, Table) {
    // A suffix range -3 of 10 bytes is 7-9, and -30 is clamped to 0-9. A reversed range is
    // malformed and means the whole file. A range starting at the size is dropped while the others
    // stay. Sixteen separate ranges are kept, but seventeen turn into the whole file.
    const std::vector<RangeCase> cases = {
        {"", 10, {}, false},
        {"bytes=0-1", 10, {{0, 1}}, false},
        {"bytes=5-", 10, {{5, 9}}, false},
        {"bytes=-3", 10, {{7, 9}}, false},
        {"bytes=-30", 10, {{0, 9}}, false},
        {"bytes=8-100", 10, {{8, 9}}, false},
        {"bytes=0-0,2-3", 10, {{0, 0}, {2, 3}}, false},
        {"bytes=10-", 10, {}, true},
        {"bytes=3-2", 10, {}, false},  // malformed: the whole file
        {"bytes=x-1", 10, {}, false},
        {"bytes=0-", 0, {}, true},
        // Overlapping and adjacent ranges are answered once each, in file order.
        {"bytes=0-1,1-2,2-3", 10, {{0, 3}}, false},
        {"bytes=6-7,0-1,4-5", 10, {{0, 1}, {4, 7}}, false},
        {"bytes=-5,0-", 10, {{0, 9}}, false},
        {"bytes=0-0,2-2,4-4,6-6,8-8,10-10", 10, {{0, 0}, {2, 2}, {4, 4}, {6, 6}, {8, 8}}, false},
        // Many ranges in one header: the whole file, as a plain answer.
        {"bytes=" + repeated("0-,", 1000), 200000, {}, false},
        {"bytes=" + repeated("1-1,", 5400), 200000, {}, false},
        {"bytes=" + every_other_byte(16), 100, every_other_range(16), false},
        {"bytes=" + every_other_byte(17), 100, {}, false},
    };
    for (const auto& c : cases) {
        auto ranges = parse_byte_ranges(c.header, c.size);
        // `!ranges` is true only for nullopt, which the handler answers with 416.
        EXPECT_EQ(!ranges, c.unsatisfiable) << c.header;
        if (ranges) {
            EXPECT_EQ(*ranges, c.ranges) << c.header;
        }
    }
}

TEST(PercentDecode, RoundTripsAndRefusesBrokenEscapes) {
    // %C3%A9 decodes to raw bytes without any text check, while a truncated or non-hex escape
    // fails the whole decode.
    EXPECT_EQ(percent_decode("%2Fhome%2Fme%20too%C3%A9"),
              std::optional<std::string>("/home/me too\xc3\xa9"));
    EXPECT_EQ(percent_decode("%2"), std::nullopt);
    EXPECT_EQ(percent_decode("%zz"), std::nullopt);
}

}  // namespace
}  // namespace zorvo
