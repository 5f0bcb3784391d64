#include "core/page_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <set>

namespace zorvo {
namespace {

TEST(PagePath, UnicodePathsTravelAsTheyAreOthersEscapedAndEveryFormComesBackToItsBytes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/me/Videos/Zorvo/clip.mp4", "/home/me/Videos/Zorvo/clip.mp4"},
        {"/v/\xEF\xBF\xBD\xEF\xBF\xBD.png", "/v/\xEF\xBF\xBD\xEF\xBF\xBD.png"},  // U+FFFD twice
        {"/v/%FF%FE.png", "/v/%FF%FE.png"},
        {"/v/bytes:x.png", "/v/bytes:x.png"},
        {"/v/\xFF\xFE.png", "bytes:/v/%FF%FE.png"},
        {"/v/caf\xE9.png", "bytes:/v/caf%E9.png"},  // Latin-1
        {"/v/caf\xE8.png", "bytes:/v/caf%E8.png"},
        {"/v/caf\xC3\xA9 100%\xE9.png", "bytes:/v/caf\xC3\xA9 100%25%E9.png"},
        {"/v\xFF/\xC3", "bytes:/v%FF/%C3"},  // a sequence cut short
    };
    std::set<std::string> forms;
    for (const auto& [native, form] : cases) {
        EXPECT_EQ(page_path(native), form) << form;
        EXPECT_EQ(path_from_page(form).value(), native) << form;
        forms.insert(form);
    }
    EXPECT_EQ(forms.size(), cases.size());
}

TEST(PagePath, EscapedBytesNameTheseBytesAndNoOthers) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"clip", "clip"},       {"caf\xC3\xA9", "caf\xC3\xA9"}, {"caf\xE9", "caf%E9"},
        {"\xFF\xFE", "%FF%FE"}, {"%FF%FE", "%25FF%25FE"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(escaped_bytes(bytes), text) << text;
}

TEST(PagePath, AFormNoPathHasIsRefused) {
    for (const std::string& text : std::vector<std::string>{
             "bytes:/v/%F", "bytes:/v/%GG.png", "bytes:/v/%", "bytes:/v/%00.png",
             "bytes:/v/%+F.png", std::string("/v/a\0b", 6)}) {
        auto read = path_from_page(text);
        ASSERT_FALSE(read.ok()) << text;
        EXPECT_EQ(read.error().text(), "not a path Zorvo gave out: " + text);
    }
}

// A page's text may be a view that ends where its buffer goes on, or where the memory ends: an
// escape cut short there is refused, and nothing past the view's end is read (the copy of exactly
// the view's bytes lets the address sanitizer see a read past it).
TEST(PagePath, AViewIsReadToItsEndAndNoFurther) {
    const std::string_view whole = "bytes:/v/%4142";
    const std::vector<std::pair<size_t, std::optional<std::string>>> cuts = {
        {9, "/v/"},   {10, std::nullopt}, {11, std::nullopt},
        {12, "/v/A"}, {13, "/v/A4"},      {14, "/v/A42"},
    };
    for (const auto& [length, path] : cuts) {
        auto exact = std::make_unique<char[]>(length);
        std::memcpy(exact.get(), whole.data(), length);
        for (std::string_view view :
             {std::string_view(exact.get(), length), whole.substr(0, length)}) {
            auto read = path_from_page(view);
            if (path) {
                EXPECT_EQ(read.value(), *path) << view;
            } else {
                ASSERT_FALSE(read.ok()) << view;
                EXPECT_EQ(read.error().text(), "not a path Zorvo gave out: " + std::string(view));
            }
        }
    }
}

}  // namespace
}  // namespace zorvo
