#include "upload/api_request.h"

#include <gtest/gtest.h>

#include "upload_harness.h"

namespace zorvo {
namespace {

using testing::answer;

struct ReadingCase {
    long status;
    std::string body;
    bool ok;
    AppError::Kind kind;
    std::string text;  // display text of the error
};

TEST(ReadingRule, TurnsEachStatusAndBodyIntoItsResult) {
    const std::string numeric_error = R"({"error":5,"message":"M"})";
    const std::string html = "<html><body>Bad gateway</body></html>";
    const ReadingCase cases[] = {
        {401, R"({"error":"x"})", false, AppError::Kind::SessionExpired, "session expired"},
        {403, R"({"error":"x"})", false, AppError::Kind::SessionExpired, "session expired"},
        {500, R"({"error":"E","message":"M"})", false, AppError::Kind::Http, "E"},
        {404, R"({"message":"M"})", false, AppError::Kind::Http, "M"},
        {500, numeric_error, false, AppError::Kind::Http, numeric_error},
        {502, html, false, AppError::Kind::Http, html},
        {500, "", false, AppError::Kind::Http, ""},
        {400, R"({"error":""})", false, AppError::Kind::Http, ""},
        {404, R"({"message":7})", false, AppError::Kind::Http, R"({"message":7})"},
        {500, "[1,2]", false, AppError::Kind::Http, "[1,2]"},
        {302, "", false, AppError::Kind::Http, ""},
        {301, R"({"message":"moved"})", false, AppError::Kind::Http, "moved"},
        {200, "{}", true, AppError::Kind::Http, ""},
        {201, " {\"a\":1} \n", true, AppError::Kind::Http, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        auto read = api_error_text(answer(c.status, c.body));
        ASSERT_EQ(read.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(read.error().kind(), c.kind);
            EXPECT_EQ(fmt_error(read.error()), c.text);
        }
    }
}

TEST(ReadingRule, SuccessWithoutAJsonBodyIsAReaderError) {
    for (long status : {200L, 204L}) {
        for (std::string body : {"", "ok", "{} x"}) {
            auto read = api_error_text(answer(status, body));
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error().kind(), AppError::Kind::Http);
            EXPECT_FALSE(fmt_error(read.error()).empty());
        }
    }
}

TEST(ReadingRule, RecordsRefuseAKeyGivenTwice) {
    auto read = read_api_record(answer(200, R"({"user":{"id":"a","id":"b"}})"));
    ASSERT_FALSE(read.ok());
    EXPECT_NE(fmt_error(read.error()).find("duplicate"), std::string::npos);
}

TEST(ReadingRule, InvalidUtf8InTheBodyBecomesReplacementCharacters) {
    auto read = api_error_text(answer(500, "bad \xFF byte"));
    EXPECT_EQ(fmt_error(read.error()), "bad \xEF\xBF\xBD byte");
}

TEST(ApiRequest, RefusesControlCharactersWithoutShowingTheValue) {
    testing::FakeService service;
    auto client = std::make_shared<testing::FakeHttpClient>(service);
    const std::string secret_key = "abcdef0123456789\nInjected: yes";
    auto sent =
        new_api_request(client, "GET", "https://x/users/@me").with_api_key(secret_key).send();
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(service.count(), 0u);
    EXPECT_EQ(fmt_error(sent.error()).find("abcdef"), std::string::npos);

    for (std::string value : {std::string("a\rb"), std::string("a\0b", 3), std::string("a\x7f"),
                              std::string("a\x1b")}) {
        auto refused =
            new_api_request(client, "GET", "https://x/").with_header("title", value).send();
        EXPECT_FALSE(refused.ok());
    }
    EXPECT_EQ(service.count(), 0u);
    auto fine = new_api_request(client, "GET", "https://x/")
                    .with_header("title", "tab\there \xC3\xA9t\xC3\xA9")
                    .with_header("post-title", "")
                    .send();
    EXPECT_TRUE(fine.ok());
    EXPECT_EQ(service.sent().at(0).header("post-title"), "");
}

}  // namespace
}  // namespace zorvo
