/*
 * Checks gallery listing with its time-based cache, reading and deleting posts, editing uploads,
 * and usage history, all against the harness's fake service with an installed session. Gallery
 * calls take an explicit steady_clock time, so cache expiry is tested without waiting, and a
 * forced fetch skips the cache. Post details and usage history readers are tested as tables of
 * bodies and expected compact JSON. The other tests check the exact URLs, methods and headers
 * sent, and how a rejected key affects the session.
 */
#include <gtest/gtest.h>

#include "upload/api_session.h"
#include "upload/gallery.h"
#include "upload/posts.h"
#include "upload/usage_history.h"
#include "upload_harness.h"

namespace zorvo {
namespace {

using namespace std::chrono_literals;
using testing::answer;
using testing::UploadHarness;

// One upload without thumbnail, size or date; the listing fills those with null.
const char* kUploads = R"({"uploads":[{"code":"c1","url":"L1","isAlbum":false}]})";

// At +29.9 s the cached list is returned with no request. At exactly +30 s a new fetch goes out,
// so the 30-second window ends at its boundary.
TEST(Gallery, CachesForThirtyWholeSeconds) {
    UploadHarness h;
    install_api_session(h.handle(), "K1");
    auto start = std::chrono::steady_clock::time_point(1000s);
    h.service.push(answer(200, kUploads));
    h.service.push(answer(200, R"({"uploads":[]})"));
    auto first = list_gallery(h.handle(), false, start);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(
        dump_compact(*first),
        R"([{"code":"c1","url":"L1","thumbnailUrl":null,"sizeFormatted":null,"uploaded":null,"isAlbum":false}])");
    // The page size is fixed at 24 in the query.
    EXPECT_EQ(h.service.sent()[0].url, "https://api.tavix.test/uploads?limit=24");
    EXPECT_EQ(*list_gallery(h.handle(), false, start + 29900ms), *first);
    EXPECT_EQ(h.service.count(), 1u);
    EXPECT_EQ(*list_gallery(h.handle(), false, start + 30s), Json::array());
    EXPECT_EQ(h.service.count(), 2u);
}

// The forced fetch at +1 s gets a non-boolean isAlbum and fails. The list cached at start
// survives, so the plain call at +2 s returns c1 without a third request.
TEST(Gallery, FailedForcedFetchKeepsTheFreshList) {
    UploadHarness h;
    install_api_session(h.handle(), "K1");
    auto start = std::chrono::steady_clock::time_point(1000s);
    h.service.push(answer(200, kUploads));
    h.service.push(answer(200, R"({"uploads":[{"isAlbum":"yes"}]})"));
    ASSERT_TRUE(list_gallery(h.handle(), false, start).ok());
    EXPECT_FALSE(list_gallery(h.handle(), true, start + 1s).ok());
    EXPECT_EQ((*list_gallery(h.handle(), false, start + 2s))[0]["code"], "c1");
    EXPECT_EQ(h.service.count(), 2u);
}

// A 403 on the gallery clears the session and the key file and emits one session-invalidated
// event. The next plain call fails with no API key set instead of returning the cache.
TEST(Gallery, SignedOutNeverSeesTheCacheAndRejectedKeySignsOut) {
    UploadHarness h;
    install_api_session(h.handle(), "K1");
    ASSERT_TRUE(save_api_key(h.handle(), "K1").ok());
    h.service.push(answer(200, kUploads));
    ASSERT_TRUE(list_gallery(h.handle(), false).ok());
    h.service.push(answer(403, "{}"));
    EXPECT_EQ(fmt_error(list_gallery(h.handle(), true).error()), "session expired");
    EXPECT_EQ(h.app.events.names(), std::vector<std::string>{"session-invalidated"});
    EXPECT_FALSE(std::filesystem::exists(h.key_file()));
    EXPECT_EQ(fmt_error(list_gallery(h.handle(), false).error()), "no API key set");
}

// The list fetched with key A is not cached, because the key changed during the request, so the
// second call goes to the service again.
TEST(Gallery, ListFetchedForAReplacedKeyIsNotCached) {
    UploadHarness h;
    install_api_session(h.handle(), "A");
    h.service.handler = [&](const testing::SentRequest& r) -> Result<HttpResponse> {
        if (r.header("tavix-key") == "A") install_api_session(h.handle(), "B");
        return answer(200, kUploads);
    };
    ASSERT_TRUE(list_gallery(h.handle(), false).ok());
    ASSERT_TRUE(list_gallery(h.handle(), false).ok());
    EXPECT_EQ(h.service.count(), 2u);
}

// Unreserved characters pass. Every other byte is percent-encoded in uppercase hex, including '%'
// itself and each UTF-8 byte.
TEST(PostCode, EncodedAsOnePathSegment) {
    EXPECT_EQ(encode_path_segment("a/b c?#"), "a%2Fb%20c%3F%23");
    EXPECT_EQ(encode_path_segment("A-z_0.9~"), "A-z_0.9~");
    EXPECT_EQ(encode_path_segment("%\xC3\xA9"), "%25%C3%A9");
}

// Privacy defaults to "unlisted" when missing or null, but an empty string is kept. fileNames is
// taken from each file's fileName. Null files, negative, fractional or exponent views, a file
// without a fileName, or a post without a code refuse the answer.
TEST(Post, DetailsWithTheirDefaults) {
    struct Case {
        std::string body;
        std::optional<std::string> details;
    };
    const Case cases[] = {
        {R"({"post":{"code":"a1"}})",
         R"({"code":"a1","url":null,"urls":[],"isAlbum":false,"title":null,"description":null,"privacy":"unlisted","created":null,"views":0,"likeCount":0,"liked":false,"commentCount":0,"fileNames":[]})"},
        {R"({"post":{"code":"a1","postPrivacy":"","files":[{"fileName":"x","size":1},{"fileName":"y"}],"urls":["u"],"views":7}})",
         R"({"code":"a1","url":null,"urls":["u"],"isAlbum":false,"title":null,"description":null,"privacy":"","created":null,"views":7,"likeCount":0,"liked":false,"commentCount":0,"fileNames":["x","y"]})"},
        {R"({"post":{"code":"a1","postPrivacy":null}})",
         R"({"code":"a1","url":null,"urls":[],"isAlbum":false,"title":null,"description":null,"privacy":"unlisted","created":null,"views":0,"likeCount":0,"liked":false,"commentCount":0,"fileNames":[]})"},
        {R"({"post":{"code":"a1","files":null}})", std::nullopt},
        {R"({"post":{"code":"a1","views":-1}})", std::nullopt},
        {R"({"post":{"code":"a1","views":2.5}})", std::nullopt},
        {R"({"post":{"code":"a1","views":1e3}})", std::nullopt},
        {R"({"post":{"code":"a1","files":[{}]}})", std::nullopt},
        {R"({"post":{}})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto details = post_details_from_answer(parse_json(c.body)->value);
        ASSERT_EQ(details.ok(), c.details.has_value());
        if (c.details) {
            EXPECT_EQ(dump_compact(*details), *c.details);
        }
    }
}

// "", "." and ".." are refused before sending by both get_post and delete_post, so the count stays
// at 1. A 403 on get_post keeps the session.
TEST(Post, CodeIsSentAsOneSegmentAndBadCodesAreRefused) {
    UploadHarness h;
    install_api_session(h.handle(), "K1");
    h.service.push(answer(200, R"({"post":{"code":"x"}})"));
    ASSERT_TRUE(get_post(h.handle(), "a/b c?#").ok());
    EXPECT_EQ(h.service.sent()[0].url, "https://api.tavix.test/posts/a%2Fb%20c%3F%23");
    for (std::string code : {"", ".", ".."}) {
        EXPECT_FALSE(get_post(h.handle(), code).ok());
        EXPECT_FALSE(delete_post(h.handle(), code).ok());
    }
    EXPECT_EQ(h.service.count(), 1u);
    h.service.push(answer(403, "{}"));
    EXPECT_EQ(fmt_error(get_post(h.handle(), "a1").error()), "session expired");
    EXPECT_TRUE(api_session(h.handle().state).ok());
}

// Only the fields given become headers, after the key and the code. A present empty title is still
// sent, absent fields are left out, and there is no body.
TEST(EditUpload, SendsOnlyTheGivenFieldsAsHeaders) {
    UploadHarness h;
    install_api_session(h.handle(), "K1");
    h.service.push(answer(200, R"({"ok":true})"));
    ASSERT_TRUE(edit_upload(h.handle(), {"c1", "", std::nullopt, std::nullopt}).ok());
    auto sent = h.service.sent()[0];
    EXPECT_EQ(sent.method, "PATCH");
    EXPECT_EQ(sent.url, "https://api.tavix.test/editUpload");
    EXPECT_EQ(sent.headers, (HeaderList{{"tavix-key", "K1"}, {"code", "c1"}, {"title", ""}}));
    EXPECT_FALSE(sent.has_body);
    h.service.push(answer(200, "{}"));
    ASSERT_TRUE(edit_upload(h.handle(), {"c1", "T\xC3\xA9", "d", "friends"}).ok());
    EXPECT_EQ(h.service.sent()[1].headers, (HeaderList{{"tavix-key", "K1"},
                                                       {"code", "c1"},
                                                       {"title", "T\xC3\xA9"},
                                                       {"description", "d"},
                                                       {"post-privacy", "friends"}}));
    // A newline in a value refuses the edit with no request, and a later 204 with an empty body
    // fails the reading.
    EXPECT_FALSE(edit_upload(h.handle(), {"c1", std::nullopt, "two\nlines", std::nullopt}).ok());
    EXPECT_EQ(h.service.count(), 2u);
    h.service.push(answer(204, ""));
    EXPECT_FALSE(edit_upload(h.handle(), {"c1", "t", std::nullopt, std::nullopt}).ok());
}

// The post is read with a GET first, then one DELETE is sent per file in listed order. The 500 for
// "b" stops the loop, so "c" is never deleted, and the service's "locked" text becomes the error.
TEST(DeletePost, DeletesFilesInOrderAndStopsAtTheFirstFailure) {
    UploadHarness h;
    install_api_session(h.handle(), "K1");
    h.service.handler = [](const testing::SentRequest& r) -> Result<HttpResponse> {
        if (r.method == "GET") {
            return answer(
                200,
                R"({"post":{"code":"a1","files":[{"fileName":"a"},{"fileName":"b"},{"fileName":"c"}]}})");
        }
        if (r.header("file") == "b") return answer(500, R"({"error":"locked"})");
        return answer(200, "{}");
    };
    EXPECT_EQ(fmt_error(delete_post(h.handle(), "a1").error()), "locked");
    std::vector<std::string> deleted;
    for (const auto& r : h.service.sent()) {
        if (r.method == "DELETE") deleted.push_back(r.header("file"));
    }
    EXPECT_EQ(deleted, (std::vector<std::string>{"a", "b"}));
    // Request 1 is the first DELETE, right after the GET.
    EXPECT_EQ(h.service.sent()[1].url, "https://api.tavix.test/deleteUpload");
}

// A post with no files gets its own error and no DELETE is sent. A 401 from delete_upload keeps
// the session.
TEST(DeletePost, PostWithoutFilesDeletesNothing) {
    UploadHarness h;
    install_api_session(h.handle(), "K1");
    h.service.push(answer(200, R"({"post":{"code":"a1"}})"));
    EXPECT_EQ(fmt_error(delete_post(h.handle(), "a1").error()), "post has no files to delete");
    EXPECT_EQ(h.service.count(), 1u);
    h.service.push(answer(401, "{}"));
    EXPECT_EQ(fmt_error(delete_upload(h.handle(), "a").error()), "session expired");
    EXPECT_TRUE(api_session(h.handle().state).ok());
}

// Output order is fixed whatever the input order: day, bytes, count in each entry. The stats keys
// also come in a set order, with biggestDay null when missing. Missing windowDays, a negative
// count or missing history refuse the answer.
TEST(UsageHistory, ReadsStrictlyAndWritesInTheFixedOrder) {
    const std::string stats_tail =
        R"("totalBytes":1,"totalUploads":2,"activeDays":3,"currentStreak":4)";
    struct Case {
        std::string body;
        std::optional<std::string> result;
    };
    const Case cases[] = {
        {R"({"stats":{"windowDays":9,)" + stats_tail +
             R"(},"history":[{"count":2,"bytes":5,"day":"2026-01-01"}]})",
         R"({"history":[{"day":"2026-01-01","bytes":5,"count":2}],"stats":{"totalBytes":1,"totalUploads":2,"activeDays":3,"currentStreak":4,"biggestDay":null,"windowDays":9}})"},
        {R"({"history":[],"stats":{)" + stats_tail +
             R"(,"biggestDay":{"day":"d","count":1,"bytes":2},"windowDays":9}})",
         R"({"history":[],"stats":{"totalBytes":1,"totalUploads":2,"activeDays":3,"currentStreak":4,"biggestDay":{"day":"d","bytes":2,"count":1},"windowDays":9}})"},
        {R"({"history":[],"stats":{)" + stats_tail + R"(}})", std::nullopt},
        {R"({"history":[{"day":"d","count":-1,"bytes":0}],"stats":{)" + stats_tail +
             R"(,"windowDays":9}})",
         std::nullopt},
        {R"({"stats":{)" + stats_tail + R"(,"windowDays":9}})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto usage = usage_history_from_answer(parse_json(c.body)->value);
        ASSERT_EQ(usage.ok(), c.result.has_value());
        if (c.result) {
            EXPECT_EQ(dump_compact(*usage), *c.result);
        }
    }
    // The refusal for missing windowDays names that field.
    auto missing = usage_history_from_answer(
        parse_json(R"({"history":[],"stats":{)" + stats_tail + R"(}})")->value);
    EXPECT_NE(fmt_error(missing.error()).find("windowDays"), std::string::npos);
}

// A 401 from usage history reports session expired and keeps the session.
TEST(UsageHistory, RejectedKeyKeepsTheSession) {
    UploadHarness h;
    install_api_session(h.handle(), "K1");
    h.service.push(answer(401, "{}"));
    EXPECT_EQ(fmt_error(get_usage_history(h.handle()).error()), "session expired");
    EXPECT_TRUE(api_session(h.handle().state).ok());
    EXPECT_EQ(h.service.sent()[0].url, "https://api.tavix.test/usage-history");
}

}  // namespace
}  // namespace zorvo
