/*
 * Checks two things: the rule that turns an HTTP answer into a result or an error, and the request
 * builder's refusal of unsafe header values. A request may carry CallWords naming the call and a
 * follow-up hint. Error texts for such a request say whether it may have gone through or did not.
 * The fake client records every sent request, so tests confirm that refused requests never reach
 * the service.
 */
#include "upload/api_request.h"

#include <gtest/gtest.h>

#include "upload_harness.h"

namespace zorvo {
namespace {

using testing::answer;

// A call that changes nothing, and one that may.
const HttpRequest kGallery{"GET", "https://x/uploads", {}, nullptr};
// These words are spliced into error texts: "the deletion" as the subject, and the hint after "may
// have gone through".
const HttpRequest kDeletion{
    "DELETE", "https://x/deleteUpload",
    {},       nullptr,
    1024,     CallWords{"the deletion", "check the gallery before deleting it again"}};

// One row of the reading table; kind and text are checked only when ok is false.
struct ReadingCase {
    const HttpRequest& request;
    long status;
    std::string body;
    bool ok;
    AppError::Kind kind;
    std::string text;  // display text of the error
};

// The service's own words are kept; any other body (a proxy's error page, an empty one) is told
// by its status in words, and for a call that may change something, whether it may have gone
// through.
TEST(ReadingRule, TurnsEachStatusAndBodyIntoItsResult) {
    // A non-string "error" is not used as the text; the whole raw body is shown instead.
    const std::string numeric_error = R"({"error":5,"message":"M"})";
    const std::string html = "<html><body>Bad gateway</body></html>";
    const std::string may_have =
        "; the deletion may have gone through; check the gallery before "
        "deleting it again";
    const auto http = AppError::Kind::Http;
    // 401 and 403 mean session expired whatever the body. A string "error" wins over "message",
    // and an empty one is kept as empty text. A body that is not the service's JSON gets words for
    // its status. For kDeletion, 5xx adds may_have and 4xx says the deletion did not go through.
    const ReadingCase cases[] = {
        {kGallery, 401, R"({"error":"x"})", false, AppError::Kind::SessionExpired,
         "session expired"},
        {kGallery, 403, html, false, AppError::Kind::SessionExpired, "session expired"},
        {kGallery, 500, R"({"error":"E","message":"M"})", false, http, "E"},
        {kDeletion, 500, R"({"error":"E","message":"M"})", false, http, "E"},
        {kGallery, 404, R"({"message":"M"})", false, http, "M"},
        {kGallery, 500, numeric_error, false, http, numeric_error},
        {kGallery, 400, R"({"error":""})", false, http, ""},
        {kGallery, 301, R"({"message":"moved"})", false, http, "moved"},
        {kGallery, 502, html, false, http,
         "the service's gateway got no valid answer from the service (502)"},
        {kDeletion, 502, html, false, http,
         "the service's gateway got no valid answer from the service (502)" + may_have},
        {kDeletion, 503, "", false, http, "the service is unavailable for now (503)" + may_have},
        {kDeletion, 504, html, false, http, "the service's gateway timed out (504)" + may_have},
        {kGallery, 500, "", false, http, "the server ran into an error (500)"},
        {kDeletion, 500, "[1,2]", false, http, "the server ran into an error (500)" + may_have},
        {kDeletion, 507, "", false, http, "the server failed (507)" + may_have},
        {kGallery, 413, html, false, http, "the request is too large for the server (413)"},
        {kDeletion, 413, html, false, http,
         "the deletion is too large for the server (413) and did not go through"},
        {kGallery, 404, R"({"message":7})", false, http,
         "the server has nothing at this address (404)"},
        {kDeletion, 400, "", false, http,
         "the server refused the request (400); the deletion did not go through"},
        {kGallery, 302, "", false, http, "the server answered with a redirect (302)"},
        {kGallery, 200, "{}", true, http, ""},
        {kGallery, 201, " {\"a\":1} \n", true, http, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.method + " " + std::to_string(c.status) + " " + c.body);
        // The request is passed so the reader can use its CallWords in the text.
        auto read = api_error_text(c.request, answer(c.status, c.body));
        ASSERT_EQ(read.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(read.error().kind(), c.kind);
            EXPECT_EQ(fmt_error(read.error()), c.text);
        }
    }
}

// Success statuses still need one whole JSON body, so an empty body, plain text and JSON with
// trailing text all fail as Http with a non-empty message.
TEST(ReadingRule, SuccessWithoutAJsonBodyIsAReaderError) {
    for (long status : {200L, 204L}) {
        for (std::string body : {"", "ok", "{} x"}) {
            auto read = api_error_text(kGallery, answer(status, body));
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error().kind(), AppError::Kind::Http);
            EXPECT_FALSE(fmt_error(read.error()).empty());
        }
    }
}

// A key repeated inside the nested object refuses the record, and the error names the duplicate.
TEST(ReadingRule, RecordsRefuseAKeyGivenTwice) {
    auto read = read_api_record(kGallery, answer(200, R"({"user":{"id":"a","id":"b"}})"));
    ASSERT_FALSE(read.ok());
    EXPECT_NE(fmt_error(read.error()).find("duplicate"), std::string::npos);
}

// The 0xFF byte is not valid UTF-8 and becomes U+FFFD in the text rather than failing the reading.
TEST(ReadingRule, InvalidUtf8InTheBodyBecomesReplacementCharacters) {
    auto read = api_error_text(kGallery, answer(500, "{\"error\":\"bad \xFF byte\"}"));
    EXPECT_EQ(fmt_error(read.error()), "bad \xEF\xBF\xBD byte");
}

// The key with a newline is refused before sending, without echoing its text. CR, NUL, DEL and ESC
// are each refused in a header. Tab and UTF-8 pass, and an empty value is sent as empty.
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
