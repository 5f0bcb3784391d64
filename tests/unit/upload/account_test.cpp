/*
 * Checks the account sign-in flow through the upload harness. A fake service either queues answers
 * or runs a handler for each request, and each test reads back four things: the requests sent, the
 * session held in the handle's state, the key file on disk and the events raised. Parsing of the
 * "@me" answer is checked directly as a table of bodies and expected compact accounts. Then
 * get_auth_status, save_key, clear_key and set_theme are driven against queued answers. Some tests
 * swap the session from inside the handler, so an answer arrives for a key that is no longer
 * current, and they expect that answer not to be stored.
 */
#include "upload/account.h"

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "upload/api_session.h"
#include "upload/theme.h"
#include "upload_harness.h"

namespace zorvo {
namespace {

using testing::answer;
using testing::kMe;
using testing::UploadHarness;

// Each body either gives exactly the expected compact account or is refused. Missing fields take
// defaults: null strings, false flags, plan "free" and zero counters. Unknown fields such as
// "future" are ignored. A wrong type, or a usage number that is negative, fractional or written
// with an exponent, refuses the whole answer.
TEST(MeResponse, ReadsTheAccountStrictly) {
    struct Case {
        std::string body;
        std::optional<std::string> account;  // compact AuthStatus account, or nothing = refused
    };
    const Case cases[] = {
        {R"({"user":{}})",
         R"({"id":null,"username":null,"nickname":null,"avatar":null,"banner":null,"bio":null,"verified":false,"plus":false,"enterprise":false,"staff":false,"partner":false,"suspended":false,"plan":"free","theme":null,"used":0,"quota":0,"resetsInSeconds":0})"},
        {kMe,
         R"({"id":"u1","username":"ana","nickname":null,"avatar":null,"banner":null,"bio":null,"verified":false,"plus":false,"enterprise":false,"staff":false,"partner":false,"suspended":false,"plan":"plus","theme":"t1","used":5,"quota":100,"resetsInSeconds":60})"},
        {R"({"user":{"limits":{"plan":"pro"},"future":[1],"staff":true,"bio":null}})",
         R"({"id":null,"username":null,"nickname":null,"avatar":null,"banner":null,"bio":null,"verified":false,"plus":false,"enterprise":false,"staff":true,"partner":false,"suspended":false,"plan":"pro","theme":null,"used":0,"quota":0,"resetsInSeconds":0})"},
        {R"({"user":{"limits":null}})", std::nullopt},  // checked separately below
        {R"({"user":{"id":5}})", std::nullopt},
        {R"({"user":{"limits":{"usage":{"used":1.5}}}})", std::nullopt},
        {R"({"user":{"limits":{"usage":{"used":-1}}}})", std::nullopt},
        {R"({"user":{"limits":{"usage":{"used":1e3}}}})", std::nullopt},
        {R"({"user":null})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"user":{"plus":"yes"}})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto parsed = parse_json(c.body);
        ASSERT_TRUE(parsed.ok());
        auto account = account_from_me_response(parsed->value);
        // The "limits":null row has no full expected text in the table. Only its fallback to plan
        // "free" is checked, so it is handled here before the generic comparison.
        if (c.body == R"({"user":{"limits":null}})") {
            ASSERT_TRUE(account.ok());
            EXPECT_EQ(account->plan, "free");
            continue;
        }
        // Success must match whether the row has an expected text, so a refused row fails the test
        // if the parser accepts it.
        ASSERT_EQ(account.ok(), c.account.has_value());
        if (c.account) {
            EXPECT_EQ(dump_compact(account_json(*account)), *c.account);
        }
    }
}

// Saving the key first means get_auth_status must load it from the file, sign in with one GET and
// keep the result. The second call returns an identical status while the service count stays at 1.
TEST(GetAuthStatus, SignsInFromTheKeyFileAndAsksOnlyOnce) {
    UploadHarness h;
    ASSERT_TRUE(save_api_key(h.handle(), "K1").ok());
    h.service.push(answer(200, kMe));
    Json first = get_auth_status(h.handle());
    EXPECT_EQ(first["authenticated"], true);
    EXPECT_EQ(first["username"], "ana");
    EXPECT_EQ(first["account"]["plan"], "plus");
    Json second = get_auth_status(h.handle());
    EXPECT_EQ(second, first);
    ASSERT_EQ(h.service.count(), 1u);
    auto sent = h.service.sent()[0];
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.url, "https://api.tavix.test/users/@me");
    EXPECT_EQ(sent.header("tavix-key"), "K1");
    // The key is the only header this GET carries.
    EXPECT_EQ(sent.headers.size(), 1u);
}

// With no session and no key file, the status is signed out with null username and account, and
// nothing is sent.
TEST(GetAuthStatus, NoKeyAnywhereIsSignedOutWithoutARequest) {
    UploadHarness h;
    EXPECT_EQ(dump_compact(get_auth_status(h.handle())),
              R"({"authenticated":false,"username":null,"account":null})");
    EXPECT_EQ(h.service.count(), 0u);
}

// Three answers are queued: a transport error, then a 200 whose numeric id the parser refuses,
// then a good answer. Neither failure drops the session or deletes the key file, so the third call
// signs in with the same key.
TEST(GetAuthStatus, ServiceDownKeepsTheSessionForTheNextTry) {
    UploadHarness h;
    ASSERT_TRUE(save_api_key(h.handle(), "K1").ok());
    h.service.push(AppError::http("Could not connect to server"));
    h.service.push(answer(200, R"({"user":{"id":5}})"));
    h.service.push(answer(200, kMe));
    EXPECT_EQ(get_auth_status(h.handle())["authenticated"], false);
    EXPECT_EQ(get_auth_status(h.handle())["authenticated"], false);
    EXPECT_TRUE(api_session(h.handle().state).ok());
    EXPECT_EQ(get_auth_status(h.handle())["authenticated"], true);
    EXPECT_TRUE(std::filesystem::exists(h.key_file()));
}

// A 403 during sign-in removes both the in-memory session and the key file but raises no event.
// Gallery's rejection, by contrast, emits session-invalidated.
TEST(GetAuthStatus, RejectedKeyClearsTheSessionAndTheFileWithoutEvent) {
    UploadHarness h;
    ASSERT_TRUE(save_api_key(h.handle(), "K1").ok());
    h.service.push(answer(403, R"({"error":"nope"})"));
    EXPECT_EQ(get_auth_status(h.handle())["authenticated"], false);
    EXPECT_FALSE(api_session(h.handle().state).ok());
    EXPECT_FALSE(std::filesystem::exists(h.key_file()));
    EXPECT_TRUE(h.app.events.events().empty());
}

// The handler installs NEW while the OLD request is in flight. The answer then belongs to a
// replaced key, so the status reads signed out and no account is kept.
TEST(GetAuthStatus, LateAnswerForAReplacedKeyIsNotStored) {
    UploadHarness h;
    install_api_session(h.handle(), "OLD");
    h.service.handler = [&](const testing::SentRequest& request) -> Result<HttpResponse> {
        if (request.header("tavix-key") == "OLD") install_api_session(h.handle(), "NEW");
        return answer(200, kMe);
    };
    EXPECT_EQ(get_auth_status(h.handle())["authenticated"], false);
    EXPECT_EQ(get_account(h.handle().state), std::nullopt);
}

// Surrounding spaces and the newline are trimmed before sending. The key's text must not appear in
// the file, yet load_api_key still recovers it.
TEST(SaveKey, SignsInWithTheTrimmedKeyAndStoresItProtected) {
    UploadHarness h;
    h.service.push(answer(200, kMe));
    auto status = save_key(h.handle(), "  key-0123456789 \n");
    ASSERT_TRUE(status.ok());
    EXPECT_EQ((*status)["authenticated"], true);
    EXPECT_EQ((*status)["username"], "ana");
    EXPECT_EQ(h.service.sent()[0].header("tavix-key"), "key-0123456789");
    EXPECT_EQ(read_file(h.key_file())->find("key-0123456789"), std::string::npos);
    EXPECT_EQ(load_api_key(h.handle()), "key-0123456789");
}

// A blank key and a key with an embedded newline both fail before any request. The error for the
// broken key must not contain any part of it, and no session is left behind.
TEST(SaveKey, RefusesBadKeysBeforeSendingAndNeverShowsThem) {
    UploadHarness h;
    auto blank = save_key(h.handle(), " \t\n");
    EXPECT_EQ(fmt_error(blank.error()), "Enter an API key.");
    auto broken = save_key(h.handle(), "secretpart1\nsecretpart2");
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(fmt_error(broken.error()).find("secretpart"), std::string::npos);
    EXPECT_EQ(h.service.count(), 0u);
    EXPECT_FALSE(api_session(h.handle().state).ok());
}

// After a 401 for NEW, the session, the account and the stored key all stay on OLD. A transport
// failure with NEWER leaves OLD too and passes the transport text through unchanged.
TEST(SaveKey, RejectedNewKeyRestoresThePreviousSignIn) {
    UploadHarness h;
    h.service.push(answer(200, kMe));
    ASSERT_TRUE(save_key(h.handle(), "OLD").ok());
    h.service.push(answer(401, R"({"error":"invalid key"})"));
    auto refused = save_key(h.handle(), "NEW");
    EXPECT_EQ(fmt_error(refused.error()), "Your API key is invalid.");
    auto session = api_session(h.handle().state);
    ASSERT_TRUE(session.ok());
    EXPECT_EQ((*session)->api_key, "OLD");
    EXPECT_EQ(get_account(h.handle().state)->username, "ana");
    EXPECT_EQ(load_api_key(h.handle()), "OLD");

    h.service.push(AppError::http("Could not resolve host"));
    auto unreachable = save_key(h.handle(), "NEWER");
    EXPECT_EQ(fmt_error(unreachable.error()), "Could not resolve host");
    EXPECT_EQ((*api_session(h.handle().state))->api_key, "OLD");
}

// The handler snapshots what a status would show while NEW is being checked. No account is visible
// during the check, and after success the account is the new one, "bo".
TEST(SaveKey, OldAccountIsNotReportedWhileTheNewKeyIsChecked) {
    UploadHarness h;
    h.service.push(answer(200, kMe));
    ASSERT_TRUE(save_key(h.handle(), "OLD").ok());
    std::optional<Json> seen;
    h.service.handler = [&](const testing::SentRequest&) -> Result<HttpResponse> {
        seen = auth_status_json(get_account(h.handle().state).has_value(),
                                get_account(h.handle().state));
        return answer(200, R"({"user":{"username":"bo"}})");
    };
    ASSERT_TRUE(save_key(h.handle(), "NEW").ok());
    EXPECT_EQ((*seen)["authenticated"], false);
    EXPECT_EQ(account_username(h.handle()), "bo");
}

// Clearing twice returns null both times, so clearing when already signed out is not an error, and
// no event is raised.
TEST(ClearKey, RemovesTheFileAndTheSession) {
    UploadHarness h;
    h.service.push(answer(200, kMe));
    ASSERT_TRUE(save_key(h.handle(), "K1").ok());
    EXPECT_EQ(clear_key(h.handle()), Json(nullptr));
    EXPECT_FALSE(std::filesystem::exists(h.key_file()));
    EXPECT_FALSE(api_session(h.handle().state).ok());
    EXPECT_EQ(clear_key(h.handle()), Json(nullptr));
    EXPECT_TRUE(h.app.events.events().empty());
}

// Two answers are queued: the first for the PATCH with the JSON body, the second for the follow-up
// read whose account fills the returned status.
TEST(SetTheme, StoresTheThemeAndReadsTheAccountAgain) {
    UploadHarness h;
    install_api_session(h.handle(), "K1");
    h.service.push(answer(200, "{}"));
    h.service.push(answer(200, R"({"user":{"username":"ana","theme":"ocean"}})"));
    auto status = set_theme(h.handle(), "ocean");
    ASSERT_TRUE(status.ok());
    EXPECT_EQ((*status)["account"]["theme"], "ocean");
    auto patch = h.service.sent()[0];
    EXPECT_EQ(patch.method, "PATCH");
    EXPECT_EQ(patch.url, "https://api.tavix.test/theme");
    EXPECT_EQ(patch.header("content-type"), "application/json");
    EXPECT_EQ(patch.body, R"({"theme":"ocean"})");
}

TEST(SetTheme, OutcomesOfTheTwoRequests) {
    {
        // A 204 with an empty body fails the reading, because success needs a JSON body, even
        // though the request went out. The empty theme is still sent as "".
        SCOPED_TRACE("empty success body fails although the theme was stored");
        UploadHarness h;
        install_api_session(h.handle(), "K1");
        h.service.push(answer(204, ""));
        EXPECT_FALSE(set_theme(h.handle(), "").ok());
        EXPECT_EQ(h.service.sent()[0].body, R"({"theme":""})");
    }
    {
        // A 500 on the re-read still lets set_theme succeed. With no account stored before, the
        // status is authenticated with null username and account.
        SCOPED_TRACE("refetch failure keeps the stored account; none stored gives nulls");
        UploadHarness h;
        install_api_session(h.handle(), "K1");
        h.service.push(answer(200, "{}"));
        h.service.push(answer(500, "down"));
        auto status = set_theme(h.handle(), "x");
        ASSERT_TRUE(status.ok());
        EXPECT_EQ(dump_compact(*status),
                  R"({"authenticated":true,"username":null,"account":null})");
    }
    {
        // Unlike a rejection during sign-in, a 401 here reports session expired without clearing
        // the session.
        SCOPED_TRACE("401 keeps the session");
        UploadHarness h;
        install_api_session(h.handle(), "K1");
        h.service.push(answer(401, "{}"));
        EXPECT_EQ(fmt_error(set_theme(h.handle(), "x").error()), "session expired");
        EXPECT_TRUE(api_session(h.handle().state).ok());
    }
    {
        SCOPED_TRACE("signed out: no request");
        UploadHarness h;
        EXPECT_EQ(fmt_error(set_theme(h.handle(), "x").error()), "no API key set");
        EXPECT_EQ(h.service.count(), 0u);
    }
}

// The pointer taken before clearing still reads K1 while new lookups fail. The second clear on an
// empty session is harmless.
TEST(Session, CopyTakenBeforeClearingKeepsItsKey) {
    UploadHarness h;
    install_api_session(h.handle(), "K1");
    auto copy = api_session(h.handle().state);
    clear_api_session(h.handle().state);
    EXPECT_EQ(fmt_error(api_session(h.handle().state).error()), "no API key set");
    EXPECT_EQ((*copy)->api_key, "K1");
    clear_api_session(h.handle().state);
}

}  // namespace
}  // namespace zorvo
