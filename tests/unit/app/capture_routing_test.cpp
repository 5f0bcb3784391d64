/*
 * Tests of the routing after a capture. review_kind classifies a path by its extension.
 * after_capture reads storage and review_before_upload from the saved settings and then does one
 * of three things: shows the saved toast and sends local-saved, sends review-clip, or starts an
 * upload. Job ids and the formats of event payloads are checked too. Every case builds a fresh
 * FakeApp, so settings and recorded calls never carry over.
 */
#include "app/capture_routing.h"

#include <gtest/gtest.h>

#include "app/events.h"
#include "app/settings_file.h"
#include "support/fake_app.h"

namespace zorvo {
namespace {

using testing::FakeApp;
using testing::SentEvent;

// Privacy is always saved as "public", which the upload case expects to see passed along.
void set_storage(FakeApp& app, const std::string& storage, bool review) {
    Settings s;
    s.storage = storage;
    s.review_before_upload = review;
    s.privacy = "public";
    ASSERT_TRUE(save_settings(app.handle(), s).ok());
}

TEST(ReviewKind, ExtensionAfterTheLastPointIgnoringCase) {
    // Only the last path component's extension counts, compared with Unicode lowercasing. These
    // give None: a name that starts with a dot, an empty extension, one with a stray byte, a
    // double extension such as .tar.gz, and a dot that appears only in a folder name.
    const std::vector<std::pair<std::string, ReviewKind>> cases = {
        {"/v/zorvo-1.mp4", ReviewKind::Video},
        {"/v/clip.MP4", ReviewKind::Video},
        {"/v/a.MoV", ReviewKind::Video},
        {"/v/a.mkv", ReviewKind::Video},
        {"/v/a.webm", ReviewKind::Video},
        {"/v/a.png", ReviewKind::Image},
        {"/v/a.JPEG", ReviewKind::Image},
        {"/v/a.jpg", ReviewKind::Image},
        {"/v/a.gif", ReviewKind::Image},
        {"/v/a.webp", ReviewKind::Image},
        {"/v/m\xE2\x84\xAAv.m\xE2\x84\xAAv", ReviewKind::Video},  // Kelvin sign lowercases to k
        {"/v/noext", ReviewKind::None},
        {"/v/.mp4", ReviewKind::None},
        {"/v/a.tar.gz", ReviewKind::None},
        {"/v/a.mp4.txt", ReviewKind::None},
        {"/v.mp4/file", ReviewKind::None},
        {"/v/a.mp\xFF", ReviewKind::None},
        {"/v/a.", ReviewKind::None},
    };
    for (const auto& [path, kind] : cases) EXPECT_EQ(review_kind(path), kind) << path;
}

TEST(AfterCapture, DiskShowsTheSavedToastAndSendsLocalSaved) {
    FakeApp app;
    set_storage(app, "disk", true);
    // With disk storage, review does not apply: the toast event goes out, then local-saved.
    after_capture(app.handle(), "/v/zorvo-1.mp4");
    std::vector<SentEvent> expected = {
        {"capture-preview", "capture-preview",
         R"({"path":"/v/zorvo-1.mp4","status":"saved","url":null})"},
        {"", "local-saved", R"({"path":"/v/zorvo-1.mp4"})"},
    };
    EXPECT_EQ(app.events.events(), expected);
    // The toast is moved to a place worked out from its monitor and then shown.
    EXPECT_EQ(app.window(kCapturePreviewWindow).calls,
              (std::vector<std::string>{"move 1600,964", "show"}));
    EXPECT_TRUE(app.uploads.calls().empty());
}

// Review happens only with storage "cloud", review on and a video or image extension. "Disk" and
// "disk " do not count as disk: they upload and send no events, like empty storage.
TEST(AfterCapture, RoutesByStorageReviewAndExtension) {
    struct Case {
        std::string storage;
        bool review;
        std::string path;
        bool uploads;  // else "review-clip"
    };
    const std::vector<Case> cases = {
        {"cloud", true, "/c/clip.MP4", false}, {"cloud", true, "/c/shot.png", false},
        {"cloud", true, "/c/noext", true},     {"cloud", true, "/c/.mp4", true},
        {"cloud", true, "/c/a.tar.gz", true},  {"cloud", false, "/c/clip.mp4", true},
        {"Disk", true, "/c/clip.txt", true},   {"disk ", false, "/c/clip.mp4", true},
        {"", false, "/c/shot.png", true},
    };
    for (const Case& c : cases) {
        FakeApp app;
        set_storage(app, c.storage, c.review);
        after_capture(app.handle(), c.path);
        if (c.uploads) {
            ASSERT_EQ(app.uploads.calls().size(), 1u) << c.path;
            auto call = app.uploads.calls()[0];
            EXPECT_EQ(call.paths, std::vector<std::string>{c.path});
            EXPECT_EQ(call.privacy, "public");
            // Job ids start with u, as JobIds shows.
            EXPECT_EQ(call.job_id.substr(0, 1), "u");
            EXPECT_TRUE(app.events.events().empty()) << c.path;
        } else {
            EXPECT_TRUE(app.uploads.calls().empty()) << c.path;
            EXPECT_EQ(
                app.events.events(),
                (std::vector<SentEvent>{{"", "review-clip", R"({"path":")" + c.path + "\"}"}}));
        }
    }
}

TEST(AfterCapture, APathThatIsNotUtf8ReachesThePagesInTheFormThatComesBackToIt) {
    // A media folder named in Latin-1: as text it would read "/v\uFFFD", naming another folder.
    const std::string path = "/v\xE9/zorvo-1.png";
    // The stray byte is percent-encoded behind a bytes: prefix, and every event carries that same
    // form.
    const std::string form = R"("bytes:/v%E9/zorvo-1.png")";
    FakeApp saved;
    set_storage(saved, "disk", true);
    after_capture(saved.handle(), path);
    EXPECT_EQ(saved.events.events(),
              (std::vector<SentEvent>{{"capture-preview", "capture-preview",
                                       R"({"path":)" + form + R"(,"status":"saved","url":null})"},
                                      {"", "local-saved", R"({"path":)" + form + "}"}}));
    FakeApp reviewed;
    set_storage(reviewed, "cloud", true);
    after_capture(reviewed.handle(), path);
    EXPECT_EQ(reviewed.events.events(),
              (std::vector<SentEvent>{{"", "review-clip", R"({"path":)" + form + "}"}}));
}

TEST(AfterCapture, WithoutAToastWindowOnlyLocalSavedIsSent) {
    FakeApp app;
    // Without the preview window, no toast event is sent; local-saved still is.
    app.windows.windows.erase(std::string(kCapturePreviewWindow));
    after_capture(app.handle(), "/v/a.png");
    EXPECT_EQ(app.events.names(), std::vector<std::string>{"local-saved"});
}

TEST(ShowCapturePreview, KeepsPositionWhenMonitorOrSizeIsUnknown) {
    FakeApp app;
    // Without a monitor there is no move, only show, and the url is written as text instead of
    // null.
    app.window(kCapturePreviewWindow).monitor.reset();
    show_capture_preview(app.handle(), "/v/a.png", "uploaded", std::string("https://x/p/1"));
    EXPECT_EQ(app.window(kCapturePreviewWindow).calls, std::vector<std::string>{"show"});
    EXPECT_EQ(app.events.events()[0].payload,
              R"({"path":"/v/a.png","status":"uploaded","url":"https://x/p/1"})");
}

// Job ids follow the scheme of capture names: u plus Unix nanoseconds, clamped to 0 before the
// epoch, and stepping 10,000 past the last id while the clock lags behind.
TEST(JobIds, StrictlyIncreasingAndU0BeforeTheEpoch) {
    FakeApp app;
    app.clock.filetime = 1;
    EXPECT_EQ(new_job_id(app.handle()), "u0");
    EXPECT_EQ(new_job_id(app.handle()), "u10000");
    app.clock.filetime = kFiletimeUnixEpoch + 123;
    EXPECT_EQ(new_job_id(app.handle()), "u20000");  // the clock is behind the last id
    app.clock.filetime = kFiletimeUnixEpoch + 50'000;
    // 50,000 units times 100 is 5,000,000 ns, now ahead of the last id, so the clock's value is
    // used.
    EXPECT_EQ(new_job_id(app.handle()), "u5000000");
}

// Payloads are compact JSON with keys in a fixed order, quotes escaped with backslashes, and null
// for an event that carries nothing.
TEST(EventPayloads, CompactWithKeysInOrder) {
    FakeApp app;
    emit_message_event(app.handle(), "capture-error", {"u1", "it \"broke\""});
    emit_state_event(app.handle(), "recording-state", "idle");
    emit_empty_event(app.handle(), "settings-changed");
    std::vector<SentEvent> expected = {
        {"", "capture-error", R"({"id":"u1","message":"it \"broke\""})"},
        {"", "recording-state", R"({"state":"idle"})"},
        {"", "settings-changed", "null"},
    };
    EXPECT_EQ(app.events.events(), expected);
}

}  // namespace
}  // namespace zorvo
