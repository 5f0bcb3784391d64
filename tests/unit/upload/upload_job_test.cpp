#include "upload/upload_job.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "core/atomic_file.h"
#include "upload/account.h"
#include "upload/multipart_body.h"
#include "upload_harness.h"

namespace zorvo {
namespace {

using testing::answer;
using testing::SentEvent;
using testing::UploadHarness;

std::string write_file(UploadHarness& h, const std::string& name, std::string_view content) {
    auto path = h.app.temp / name;
    EXPECT_TRUE(write_file_atomically(path, content).ok());
    return path.string();
}

UploadJob job_of(std::vector<std::string> paths) {
    return UploadJob{"u1", std::move(paths), "unlisted", std::nullopt, std::nullopt, std::nullopt};
}

std::vector<std::string> event_lines(const UploadHarness& h) {
    std::vector<std::string> out;
    for (const SentEvent& e : h.app.events.events()) {
        out.push_back((e.window.empty() ? "" : e.window + ":") + e.name + " " + e.payload);
    }
    return out;
}

TEST(UploadJob, SignedOutSendsOnlyTheFailure) {
    UploadHarness h;
    auto path = write_file(h, "a.png", "x");
    run_upload(h.handle(), job_of({path}));
    EXPECT_EQ(event_lines(h),
              std::vector<std::string>{
                  R"(upload-failed {"id":"u1","message":"Add your API key before uploading."})"});
    EXPECT_EQ(h.app.window(kCapturePreviewWindow).calls.size(), 0u);
}

TEST(UploadJob, OneFileSuccessDrivesTheToastThenCompletes) {
    UploadHarness h;
    install_api_session(h.handle(), "K1");
    auto path = write_file(h, "a.png", "PNGDATA");
    h.service.push(answer(200, R"({"post":{"url":"https://t/p/1"}})"));
    run_upload(h.handle(), job_of({path}));
    EXPECT_EQ(event_lines(h),
              (std::vector<std::string>{
                  R"(upload-progress {"id":"u1","path":")" + path + R"(","percent":0})",
                  R"(capture-preview:capture-preview {"path":")" + path +
                      R"(","status":"uploading","url":null})",
                  R"(capture-preview:capture-preview {"path":")" + path +
                      R"(","status":"uploaded","url":"https://t/p/1"})",
                  R"(upload-complete {"id":"u1","url":"https://t/p/1"})"}));
    h.app.main_thread.pump();  // the toast's show runs on the main thread
    EXPECT_EQ(h.app.window(kCapturePreviewWindow).visible.value(), true);
}

TEST(UploadJob, AFileNamedWithBytesThatAreNotUtf8IsSentAndShownAsItself) {
    UploadHarness h;
    install_api_session(h.handle(), "K1");
    // Read as text, the odd name is its neighbour's: U+FFFD twice.
    auto odd = write_file(h, "\xFF\xFE.png", "odd");
    write_file(h, "\xEF\xBF\xBD\xEF\xBF\xBD.png", "neighbour");
    h.service.push(answer(200, R"({"post":{"url":"https://t/p/1"}})"));
    run_upload(h.handle(), job_of({odd}));
    ASSERT_EQ(h.service.count(), 1u);
    EXPECT_NE(h.service.sent()[0].body.find("\r\n\r\nodd\r\n"), std::string::npos);
    const std::string form = "bytes:" + h.app.temp.path().string() + "/%FF%FE.png";
    const auto lines = event_lines(h);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], R"(upload-progress {"id":"u1","path":")" + form + R"(","percent":0})");
    EXPECT_EQ(lines[1], R"(capture-preview:capture-preview {"path":")" + form +
                            R"(","status":"uploading","url":null})");
}

// The user signs out while a one-file upload is under way and, in the second case, in again
// before the service answers; after the job has ended they sign out and in once more, which
// leaves the toast alone.
TEST(UploadJob, TheToastShowsUploadingOnlyWhileSomeoneIsSignedIn) {
    for (bool sign_in_again : {false, true}) {
        UploadHarness h;
        install_api_session(h.handle(), "K1");
        auto path = write_file(h, "a.png", "x");
        h.service.handler = [&](const testing::SentRequest& request) -> Result<HttpResponse> {
            if (request.method == "GET") return answer(200, testing::kMe);
            clear_key(h.handle());
            if (sign_in_again) {
                EXPECT_TRUE(save_key(h.handle(), "K2").ok());
            }
            return answer(200, R"({"post":{"url":"https://t/p/1"}})");
        };
        run_upload(h.handle(), job_of({path}));
        clear_key(h.handle());
        EXPECT_TRUE(save_key(h.handle(), "K3").ok());
        h.app.main_thread.pump();

        const std::string toast = R"(capture-preview:capture-preview {"path":")" + path;
        const std::string uploading = toast + R"(","status":"uploading","url":null})";
        const std::string uploaded = toast + R"(","status":"uploaded","url":"https://t/p/1"})";
        const std::string signed_out = "capture-preview:signed-out null";
        std::vector<std::string> expected = {uploading, signed_out, uploaded};
        if (sign_in_again) expected.insert(expected.begin() + 2, uploading);
        std::vector<std::string> seen;
        for (const std::string& line : event_lines(h)) {
            if (line.starts_with("capture-preview:")) seen.push_back(line);
        }
        EXPECT_EQ(seen, expected) << "signed in again: " << sign_in_again;
        const auto& calls = h.app.window(kCapturePreviewWindow).calls;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "show"), sign_in_again ? 2 : 1);
    }
}

TEST(UploadJob, SendsOneExactMultipartRequest) {
    UploadHarness h;
    install_api_session(h.handle(), "K1");
    auto a = write_file(h, "a b.mp4", "first\r\n--x");
    auto b = write_file(h, "b.png", "");
    auto c = write_file(h, "c\".txt", "third");
    UploadJob job{"u1", {a, b, c}, "public", "T\xC3\xADtulo", "", "album"};
    run_upload(h.handle(), job);
    ASSERT_EQ(h.service.count(), 1u);
    auto sent = h.service.sent()[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url, "https://api.tavix.test/upload");
    std::vector<std::string> names;
    for (const auto& [name, value] : sent.headers) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"tavix-key", "post-privacy", "post-title",
                                               "post-description", "post-type", "Content-Type"}));
    EXPECT_EQ(sent.header("post-title"), "T\xC3\xADtulo");
    EXPECT_EQ(sent.header("post-description"), "");
    const std::string type = sent.header("Content-Type");
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_EQ(type.rfind(prefix, 0), 0u);
    const std::string boundary = type.substr(prefix.size());
    EXPECT_LE(boundary.size(), 70u);
    const std::string head = "Content-Disposition: form-data; name=\"file\"; filename=\"";
    EXPECT_EQ(sent.body, "--" + boundary + "\r\n" + head + "a b.mp4\"\r\n\r\nfirst\r\n--x\r\n" +
                             "--" + boundary + "\r\n" + head + "b.png\"\r\n\r\n\r\n" + "--" +
                             boundary + "\r\n" + head + "c%22.txt\"\r\n\r\n" + "third\r\n" + "--" +
                             boundary + "--\r\n");
    // Three files: no toast.
    EXPECT_EQ(h.app.window(kCapturePreviewWindow).calls.size(), 0u);
    EXPECT_EQ(h.app.events.events()[0].payload, R"({"id":"u1","path":")" + a + R"(","percent":0})");
}

TEST(UploadJob, FileNamesCannotBreakThePartHeader) {
    EXPECT_EQ(multipart_file_name("/x/a\"b\r\nContent-Type: evil.png"),
              "a%22b%0D%0AContent-Type: evil.png");
    EXPECT_EQ(multipart_file_name("/x/caf\xC3\xA9 \xFF.mp4"), "caf\xC3\xA9 \xEF\xBF\xBD.mp4");
}

TEST(UploadJob, UnreadableInputFailsBeforeAnythingIsSent) {
    UploadHarness h;
    install_api_session(h.handle(), "K1");
    auto good = write_file(h, "a.mp4", "a");
    auto fifo = (h.app.temp / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::vector<std::string>> jobs = {
        {good, (h.app.temp / "missing.mp4").string(), good},
        {h.app.temp.path().string()},
        {fifo},
        {"/dev/zero"},
    };
    for (const auto& paths : jobs) {
        SCOPED_TRACE(paths.size() > 1 ? paths[1] : paths[0]);
        auto link = upload_files(h.handle(), *api_session(h.handle().state), job_of(paths));
        ASSERT_FALSE(link.ok());
        EXPECT_EQ(link.error().kind(), AppError::Kind::Io);
    }
    auto missing = upload_files(h.handle(), *api_session(h.handle().state), job_of(jobs[0]));
    EXPECT_EQ(fmt_error(missing.error()), "No such file or directory (os error 2)");
    EXPECT_EQ(h.service.count(), 0u);
}

std::string read_all(RequestBody& body) {
    std::string out;
    char buffer[7];
    while (true) {
        auto got = body.read(buffer, sizeof buffer);
        EXPECT_TRUE(got.ok());
        if (!got || *got == 0) return out;
        out.append(buffer, *got);
    }
}

TEST(MultipartBody, RewindGivesTheSameBytesAgain) {
    UploadHarness h;
    auto path = write_file(h, "a.mp4", "some bytes of a clip");
    auto body = MultipartBody::open({path, path}, {}, "B");
    ASSERT_TRUE(body.ok());
    std::string first = read_all(**body);
    EXPECT_EQ(first.size(), (*body)->size());
    ASSERT_TRUE((*body)->rewind());
    EXPECT_EQ(read_all(**body), first);
}

TEST(MultipartBody, FileThatChangesSizeWhileSentAbortsTheBody) {
    for (bool grow : {false, true}) {
        SCOPED_TRACE(grow ? "grows" : "shrinks");
        UploadHarness h;
        auto path = write_file(h, "a.mp4", std::string(10000, 'a'));
        auto body = MultipartBody::open({path}, {}, "B");
        ASSERT_TRUE(body.ok());
        char buffer[1000];
        ASSERT_TRUE((*body)->read(buffer, sizeof buffer).ok());
        std::filesystem::resize_file(path, grow ? 20000 : 50);
        Status outcome;
        while (true) {
            auto got = (*body)->read(buffer, sizeof buffer);
            if (!got) {
                outcome = got.error();
                break;
            }
            if (*got == 0) break;
        }
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(fmt_error(outcome.error()), "file changed while it was uploaded: a.mp4");
    }
}

TEST(UploadJob, ControlCharactersInATitleFailTheJobBeforeSending) {
    UploadHarness h;
    install_api_session(h.handle(), "K1");
    auto path = write_file(h, "a.mp4", "a");
    UploadJob job = job_of({path});
    job.title = "two\nlines";
    run_upload(h.handle(), job);
    EXPECT_EQ(h.service.count(), 0u);
    auto events = h.app.events.names();
    EXPECT_EQ(events.back(), "upload-failed");
}

TEST(UploadJob, LinkIsChosenFromTheAnswer) {
    struct Case {
        std::string body;
        std::optional<std::string> link;
    };
    const Case cases[] = {
        {R"({"url":"A","post":{"url":"B"}})", "B"},
        {R"({"url":"A","post":{"posts":[{"url":"C"},{"url":"D"}]}})", "C"},
        {R"({"url":"A","post":{"posts":[{},{"url":"D"}]}})", "A"},
        {R"({"post":null,"url":"A"})", "A"},
        {R"({"post":{"url":""}})", ""},
        {R"({"post":{"posts":[]}})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto link = upload_link(parse_json(c.body)->value);
        ASSERT_EQ(link.ok(), c.link.has_value());
        if (c.link) {
            EXPECT_EQ(*link, *c.link);
        } else {
            EXPECT_EQ(fmt_error(link.error()), "upload returned no URL");
        }
    }
    EXPECT_FALSE(upload_link(parse_json(R"({"post":{"posts":[{"url":1}]}})")->value).ok());
}

TEST(UploadJob, RejectedKeySignsOutBeforeTheToastFails) {
    UploadHarness h;
    install_api_session(h.handle(), "K1");
    ASSERT_TRUE(save_api_key(h.handle(), "K1").ok());
    auto path = write_file(h, "a.png", "x");
    h.service.push(answer(403, R"({"error":"whatever"})"));
    run_upload(h.handle(), job_of({path}));
    EXPECT_EQ(h.app.events.names(),
              (std::vector<std::string>{"upload-progress", "capture-preview", "session-invalidated",
                                        "signed-out", "capture-preview", "upload-failed"}));
    EXPECT_EQ(h.app.events.events().back().payload, R"({"id":"u1","message":"session expired"})");
    EXPECT_FALSE(api_session(h.handle().state).ok());
    EXPECT_FALSE(std::filesystem::exists(h.key_file()));
}

TEST(UploadJob, RejectedOlderKeyLeavesANewerSignInAlone) {
    UploadHarness h;
    install_api_session(h.handle(), "OLD");
    auto path = write_file(h, "a.png", "x");
    h.service.handler = [&](const testing::SentRequest&) -> Result<HttpResponse> {
        // The user signs in with another key while the upload is under way.
        install_api_session(h.handle(), "NEW");
        EXPECT_TRUE(save_api_key(h.handle(), "NEW").ok());
        return answer(401, R"({"error":"invalid key"})");
    };
    run_upload(h.handle(), job_of({path}));
    EXPECT_EQ(h.app.events.events().back().payload, R"({"id":"u1","message":"session expired"})");
    auto names = h.app.events.names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "session-invalidated"), 0);
    EXPECT_EQ((*api_session(h.handle().state))->api_key, "NEW");
    EXPECT_EQ(load_api_key(h.handle()), "NEW");
}

TEST(UploadJob, ServiceErrorsBecomeTheFailureMessage) {
    // A body without the service's words is told by its status.
    const std::string kNoWords =
        "the server ran into an error (500); the upload may have gone through; check the gallery "
        "before sending it again";
    const std::pair<std::string, std::string> cases[] = {
        {R"({"error":"E","message":"M"})", "E"},
        {R"({"message":"M"})", "M"},
        {R"({"error":5,"message":"M"})", R"({"error":5,"message":"M"})"},
        {"not json", kNoWords},
        {"", kNoWords},
    };
    for (const auto& [body, message] : cases) {
        UploadHarness h;
        install_api_session(h.handle(), "K1");
        auto path = write_file(h, "a.png", "x");
        h.service.push(answer(500, body));
        run_upload(h.handle(), job_of({path, path}));
        Json failed = parse_json(h.app.events.events().back().payload)->value;
        EXPECT_EQ(failed["message"], message);
        EXPECT_TRUE(api_session(h.handle().state).ok());
    }
}

TEST(UploadJob, SuccessMakesTheGalleryAskAgain) {
    UploadHarness h;
    install_api_session(h.handle(), "K1");
    h.handle().state.session.with(
        [](SessionGroup& g) { g.gallery_time = std::chrono::steady_clock::now(); });
    auto path = write_file(h, "a.png", "x");
    h.service.push(answer(200, R"({"url":"L"})"));
    run_upload(h.handle(), job_of({path}));
    EXPECT_FALSE(h.handle().state.session.with([](SessionGroup& g) { return g.gallery_time; }));
}

TEST(UploadService, SpawnReturnsBeforeTheJobRuns) {
    testing::ManualRuntime runtime;
    UploadHarness h(&runtime);
    TavixUploadService uploads;
    uploads.spawn_upload(h.handle(), "u9", {"/nope"}, {}, "public", std::nullopt, std::nullopt,
                         std::nullopt);
    EXPECT_TRUE(h.app.events.events().empty());
    runtime.run_all();
    EXPECT_EQ(h.app.events.names(), std::vector<std::string>{"upload-failed"});
}

}  // namespace
}  // namespace zorvo
