/*
 * Tests how the page table looks up embedded files. TestTable Brotli-compresses plain texts, or
 * stores raw bytes unchanged, as EmbeddedFile entries. Each test asks answer_page_request for a
 * path and checks the status, body and headers it returns.
 */
#include "shell/page_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>

namespace zorvo {
namespace {

// A page table built in the test from plain texts.
class TestTable {
  public:
    void add(const char* path, const std::string& text) {
        // Brotli reads the buffer's capacity from `size` and writes the compressed length back
        // into it, so the resize below trims the vector to exactly the encoded bytes.
        size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
        auto& bytes = storage_.emplace_back(size);
        BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                              reinterpret_cast<const uint8_t*>(text.data()), &size, bytes.data());
        bytes.resize(size);
        files_.push_back({path, bytes.data(), bytes.size()});
    }
    void add_raw(const char* path, std::vector<unsigned char> bytes) {
        auto& stored = storage_.emplace_back(std::move(bytes));
        files_.push_back({path, stored.data(), stored.size()});
    }
    std::span<const EmbeddedFile> span() const { return files_; }

  private:
    // A deque keeps earlier vectors in place when new ones are added, so the data pointers held in
    // files_ stay valid.
    std::deque<std::vector<unsigned char>> storage_;
    std::vector<EmbeddedFile> files_;
};

// Returns the first header with exactly this name, or an empty string when none has it.
std::string header(const WebResponse& r, const std::string& name) {
    for (const auto& [n, v] : r.headers) {
        if (n == name) return v;
    }
    return {};
}

TEST(PageTable, LookupOrderAndFallbackToTheMainPage) {
    TestTable t;
    t.add("/index.html", "MAIN");
    t.add("/hud.html", "HUD");
    t.add("/docs/index.html", "DOCS");
    t.add("/assets/app-1.js", "JS");
    std::string png("\x89PNG\r\n\x1a\n\0\1\2", 11);
    t.add("/icon.png", png);
    // A path without an extension resolves like its .html file or its folder's index.html. An
    // unknown path still gets 200 and the main page.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"/hud", "HUD"},   {"/hud.html", "HUD"},       {"/", "MAIN"},
        {"/docs", "DOCS"}, {"/assets/app-1.js", "JS"}, {"/assets/missing.js", "MAIN"},
        {"/index", "MAIN"}};
    for (const auto& [path, body] : cases) {
        auto r = answer_page_request(t.span(), path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body, body) << path;
    }
    auto js = answer_page_request(t.span(), "/assets/app-1.js");
    EXPECT_EQ(header(*js, "Content-Type"), "text/javascript; charset=utf-8");
    // Scripts carry no Content-Security-Policy, while the HTML served as a fallback carries one
    // that includes script-src 'self'.
    EXPECT_EQ(header(*js, "Content-Security-Policy"), "");
    auto missing = answer_page_request(t.span(), "/assets/missing.js");
    EXPECT_EQ(header(*missing, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_FALSE(page_table_has(t.span(), "/assets/missing.js"));
    EXPECT_NE(header(*missing, "Content-Security-Policy").find("script-src 'self'"),
              std::string::npos);
    auto icon = answer_page_request(t.span(), "/icon.png");
    EXPECT_EQ(icon->body, png);
    EXPECT_EQ(header(*icon, "Content-Type"), "image/png");
}

TEST(PageTable, CorruptEntryIsAnError) {
    TestTable t;
    t.add("/index.html", "MAIN");
    // A broken entry fails only its own request; the main page still answers.
    t.add_raw("/hud.html", {0x1b, 0x03, 0x00, 0xff, 0x12});
    EXPECT_FALSE(answer_page_request(t.span(), "/hud.html"));
    EXPECT_TRUE(answer_page_request(t.span(), "/"));
}

TEST(PageTable, LargeFileRoundTrips) {
    std::string big;
    // A 300000-byte text of letters; for example, i = 1 gives 7919 % 26 = 15, the letter 'p'.
    for (int i = 0; i < 300000; ++i)
        big += static_cast<char>('a' + (static_cast<uint64_t>(i) * 7919) % 26);
    TestTable t;
    t.add("/index.html", big);
    auto r = answer_page_request(t.span(), "/index.html");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, big);
}

}  // namespace
}  // namespace zorvo
