#include "shell/asset_protocol.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/fake_app.h"

namespace zorvo {
namespace {

using testing::FakeApp;
namespace fs = std::filesystem;

std::string header(const WebResponse& r, const std::string& name) {
    for (const auto& [n, v] : r.headers) {
        if (n == name) return v;
    }
    return {};
}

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
        fs::create_symlink(app.temp / "Pictures" / "cat.png", media / "link.png");
        fs::create_directory_symlink(app.temp / "config", media / "config-link");
    }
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
        {h.media, 403},  // a folder is no file
        {"relative/clip.mp4", 403},
    };
    for (const auto& [path, status] : cases) {
        AssetAnswer a = h.get(path);
        EXPECT_EQ(a.response.status, status) << path;
        EXPECT_EQ(header(a.response, "Access-Control-Allow-Origin"), "zorvo://localhost") << path;
        EXPECT_EQ(a.file.has_value(), status == 200) << path;
    }
    AssetAnswer whole = h.get(h.local / "captures" / "freeze one.png");
    EXPECT_EQ(whole.length, 7u);
    EXPECT_EQ(header(whole.response, "Content-Type"), "image/png");
}

TEST(AssetProtocol, RangesGivePartialContent) {
    AssetHarness h;
    AssetAnswer first_two = h.get(h.media / "clip.mp4", "bytes=0-1");
    EXPECT_EQ(first_two.response.status, 206);
    EXPECT_EQ(header(first_two.response, "Content-Range"), "bytes 0-1/10");
    EXPECT_EQ(first_two.offset, 0u);
    EXPECT_EQ(first_two.length, 2u);

    AssetAnswer tail = h.get(h.media / "clip.mp4", "bytes=7-");
    EXPECT_EQ(header(tail.response, "Content-Range"), "bytes 7-9/10");
    EXPECT_EQ(tail.length, 3u);

    AssetAnswer beyond = h.get(h.media / "clip.mp4", "bytes=10-20");
    EXPECT_EQ(beyond.response.status, 416);
    EXPECT_EQ(header(beyond.response, "Content-Range"), "bytes */10");
    EXPECT_FALSE(beyond.file);

    AssetAnswer two = h.get(h.media / "clip.mp4", "bytes=0-1, 8-9");
    EXPECT_EQ(two.response.status, 206);
    EXPECT_NE(header(two.response, "Content-Type").find("multipart/byteranges"), std::string::npos);
    EXPECT_NE(two.response.body.find("Content-Range: bytes 0-1/10\r\n\r\n01\r\n"),
              std::string::npos);
    EXPECT_NE(two.response.body.find("Content-Range: bytes 8-9/10\r\n\r\n89\r\n"),
              std::string::npos);

    AssetAnswer ignored = h.get(h.media / "clip.mp4", "items=0-1");
    EXPECT_EQ(ignored.response.status, 200);
}

struct RangeCase {
    const char* header;
    uint64_t size;
    std::vector<ByteRange> ranges;
    bool unsatisfiable;
};

TEST(ByteRanges, Table) {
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
    };
    for (const auto& c : cases) {
        auto ranges = parse_byte_ranges(c.header, c.size);
        EXPECT_EQ(!ranges, c.unsatisfiable) << c.header;
        if (ranges) {
            EXPECT_EQ(*ranges, c.ranges) << c.header;
        }
    }
}

TEST(PercentDecode, RoundTripsAndRefusesBrokenEscapes) {
    EXPECT_EQ(percent_decode("%2Fhome%2Fme%20too%C3%A9"),
              std::optional<std::string>("/home/me too\xc3\xa9"));
    EXPECT_EQ(percent_decode("%2"), std::nullopt);
    EXPECT_EQ(percent_decode("%zz"), std::nullopt);
}

}  // namespace
}  // namespace zorvo
