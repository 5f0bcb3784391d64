// The upload client over real HTTP (libcurl) against the local Tavix API simulator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "commands/all_commands.h"
#include "core/atomic_file.h"
#include "live_harness.h"
#include "simulator_process.h"
#include "upload/api_session.h"
#include "upload/upload_job.h"
#include "upload_harness.h"

namespace zorvo {
namespace {

using namespace std::chrono_literals;
using testing::LiveHarness;
using testing::SimulatorProcess;

// Drives every command once against one simulator, then checks the exact list of requests it
// logged, so an extra, missing or reordered call fails.
TEST(Simulator, EveryCommandSucceeds) {
    SimulatorProcess simulator({"demo-key-1"});
    LiveHarness h(simulator);

    // The key carries a leading space and a line break; signing in still works because they are
    // trimmed before use.
    auto signed_in = h.call("save_key", {{"key", " demo-key-1\n"}});
    ASSERT_TRUE(signed_in.ok()) << fmt_error(signed_in.error());
    EXPECT_EQ((*signed_in)["username"], "ana");
    EXPECT_EQ((*h.call("get_auth_status"))["authenticated"], true);

    auto themed = h.call("set_theme", {{"theme", "ocean"}});
    ASSERT_TRUE(themed.ok()) << fmt_error(themed.error());
    EXPECT_EQ((*themed)["account"]["theme"], "ocean");

    // The content holds a CR LF and a dash-prefixed line that looks like a multipart boundary, and
    // the name has a space; both must arrive unchanged.
    auto clip = h.file("clip one.mp4", "MP4 bytes \r\n--not-a-boundary");
    auto shot = h.file("shot.png", "PNG");
    ASSERT_TRUE(h.call("upload_file", {{"paths", {clip}}, {"privacy", "public"}}).ok());
    EXPECT_TRUE(h.last_event("upload-complete").is_object())
        << dump_compact(h.last_event("upload-failed"));
    // The second upload sends two files as one album with a UTF-8 title and no privacy.
    ASSERT_TRUE(h.call("upload_file",
                       {{"paths", {clip, shot}}, {"title", "Caf\xC3\xA9"}, {"postType", "album"}})
                    .ok());

    // A null force is accepted. The gallery then holds three entries, with the album first.
    auto gallery = h.call("list_gallery", {{"force", nullptr}});
    ASSERT_TRUE(gallery.ok()) << fmt_error(gallery.error());
    ASSERT_EQ(gallery->size(), 3u);
    std::string album = (*gallery)[0]["code"];
    EXPECT_EQ((*gallery)[0]["isAlbum"], true);

    auto post = h.call("get_post", {{"code", album}});
    ASSERT_TRUE(post.ok()) << fmt_error(post.error());
    EXPECT_EQ((*post)["fileNames"], Json({"clip one.mp4", "shot.png"}));
    // No privacy was given for the album, yet it reads back as unlisted; the request check below
    // shows the client itself sent post-privacy unlisted.
    EXPECT_EQ((*post)["privacy"], "unlisted");

    EXPECT_TRUE(
        h.call("edit_upload", {{"code", album}, {"title", ""}, {"privacy", "private"}}).ok());
    EXPECT_TRUE(h.call("delete_post", {{"code", album}}).ok());
    EXPECT_TRUE(h.call("delete_upload", {{"filename", "shot.png"}}).ok());
    auto usage = h.call("get_usage_history");
    ASSERT_TRUE(usage.ok()) << fmt_error(usage.error());
    EXPECT_EQ((*usage)["stats"]["windowDays"], 365);
    // clear_key answers null and signs out, so the next status is unauthenticated.
    EXPECT_EQ(*h.call("clear_key"), Json(nullptr));
    EXPECT_EQ((*h.call("get_auth_status"))["authenticated"], false);

    EXPECT_EQ(simulator.violations(), Json::array());
    Json requests = simulator.requests();
    std::vector<std::string> routes;
    // Each logged request becomes "METHOD target", with the target keeping its query string, as in
    // GET /uploads?limit=24.
    for (const Json& r : requests)
        routes.push_back(r["method"].get<std::string>() + " " + r["target"].get<std::string>());
    // The list fixes order and count. delete_upload is called once, so the other DELETE
    // /deleteUpload entries come from delete_post.
    EXPECT_EQ(routes, (std::vector<std::string>{
                          "GET /users/@me", "PATCH /theme", "GET /users/@me", "POST /upload",
                          "POST /upload", "GET /uploads?limit=24", "GET /posts/" + album,
                          "PATCH /editUpload", "GET /posts/" + album, "DELETE /deleteUpload",
                          "DELETE /deleteUpload", "DELETE /deleteUpload", "GET /usage-history"}));
    // Index 4 is the second POST /upload, the album; the simulator reports the post fields and
    // each part it parsed.
    const Json& album_upload = requests[4];
    EXPECT_EQ(album_upload["post"], Json({{"post-privacy", "unlisted"},
                                          {"post-title", "Caf\xC3\xA9"},
                                          {"post-type", "album"}}));
    EXPECT_EQ(album_upload["parts"][0]["filename"], "clip one.mp4");
    // 28 is the clip's length: "MP4 bytes " (10) + CR LF (2) + "--not-a-boundary" (16).
    EXPECT_EQ(album_upload["parts"][0]["size"], 28);
    // Index 7 is the PATCH /editUpload; an empty title is sent as an empty string, not dropped.
    EXPECT_EQ(requests[7]["edit"],
              Json({{"code", album}, {"title", ""}, {"post-privacy", "private"}}));
}

TEST(Simulator, AnswersAreReadByTheOneRule) {
    SimulatorProcess simulator({"k"});
    SimulatorProcess elsewhere({"k"});
    LiveHarness h(simulator);
    install_api_session(h.handle, "k");
    struct Case {
        Json response;
        std::string message;
    };
    const std::string numeric = R"({"error":5,"message":"M"})";
    // Each case scripts one answer and checks the error text. 401 reads as session expired, a
    // string error wins over message, and message is used when alone. A non-string error shows the
    // raw body, while HTML or empty bodies become the status in words.
    const Case cases[] = {
        {{{"status", 401}, {"body", R"({"error":"x"})"}}, "session expired"},
        {{{"status", 500}, {"body", R"({"error":"E","message":"M"})"}}, "E"},
        {{{"status", 404}, {"body", R"({"message":"M"})"}}, "M"},
        {{{"status", 500}, {"body", numeric}}, numeric},
        {{{"status", 502}, {"body", "<html>bad gateway</html>"}},
         "the service's gateway got no valid answer from the service (502)"},
        {{{"status", 500}, {"body", ""}}, "the server ran into an error (500)"},
        {{{"status", 302}, {"body", ""}, {"location", elsewhere.url + "/usage-history"}},
         "the server answered with a redirect (302)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response.dump());
        simulator.script("GET /usage-history", Json::array({c.response}));
        auto result = h.call("get_usage_history");
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(fmt_error(result.error()), c.message);
    }
    // A 204 with no body fails a call that expects data; delete_upload below fails on it too.
    simulator.script("GET /usage-history", Json::array({{{"status", 204}, {"body", ""}}}));
    EXPECT_FALSE(h.call("get_usage_history").ok());
    // The 302 pointed at the second simulator; its empty log shows the redirect was reported, not
    // followed.
    EXPECT_EQ(elsewhere.requests(), Json::array());
    // After all these scripted answers, the session is still installed.
    EXPECT_TRUE(api_session(h.app.state).ok());

    simulator.script("DELETE /deleteUpload", Json::array({{{"status", 204}, {"body", ""}}}));
    EXPECT_FALSE(h.call("delete_upload", {{"filename", "a"}}).ok());

    // Refused before anything is sent: a code that names no post, a key with a line break.
    size_t before = simulator.requests().size();
    // A code of ".." is refused before any request is sent.
    EXPECT_FALSE(h.call("get_post", {{"code", ".."}}).ok());
    // A key with a line break cannot go into a header. The error must not echo any part of it, and
    // no request may reach the simulator.
    install_api_session(h.handle, "key-part-one\nkey-part-two");
    auto broken = h.call("get_usage_history");
    EXPECT_EQ(fmt_error(broken.error()).find("key-part"), std::string::npos);
    EXPECT_EQ(simulator.requests().size(), before);
    EXPECT_EQ(simulator.violations(), Json::array());
}

TEST(Simulator, RejectedKeySignsOutAndDeletesTheKeyFile) {
    SimulatorProcess simulator({"k1"});
    LiveHarness h(simulator);
    ASSERT_TRUE(h.call("save_key", {{"key", "k1"}}).ok());
    auto path = h.file("a.png", "x");
    // Empties the simulator's accepted keys, so the saved k1 is refused on the next call.
    simulator.control("/__sim/keys", {{"keys", Json::array()}});
    ASSERT_TRUE(h.call("upload_file", {{"paths", {path}}}).ok());
    EXPECT_EQ(h.last_event("upload-failed")["message"], "session expired");
    // The refusal invalidates the session and signs out before the upload's failure is reported.
    EXPECT_EQ(h.app.events.names(),
              (std::vector<std::string>{"upload-progress", "capture-preview", "session-invalidated",
                                        "signed-out", "capture-preview", "upload-failed"}));
    EXPECT_FALSE(api_session(h.app.state).ok());
    // Signing out after a refused key also deletes the saved key file under the harness's config
    // folder.
    EXPECT_FALSE(
        std::filesystem::exists(h.app.temp / "config" / "app.zorvo.capture" / "tavix-key"));
}

TEST(Simulator, StalledServerEndsTheJobWithAFailure) {
    SimulatorProcess simulator({"k"});
    HttpClientOptions quick_stall = api_http_options();
    // Short limits make a hanging server fail within seconds: with a 1 s low-speed window, a
    // transfer that stops progressing is abandoned.
    quick_stall.connect_timeout = 2000ms;
    quick_stall.low_speed_window = 1s;
    LiveHarness h(simulator, quick_stall);
    install_api_session(h.handle, "k");
    simulator.script("POST /upload", Json::array({{{"mode", "hang"}}}));
    auto path = h.file("a.mp4", std::string(300000, 'v'));
    ASSERT_TRUE(h.call("upload_file", {{"paths", {path}}}).ok());
    // The job must end in upload-failed with a non-empty message, not hang or report success.
    EXPECT_EQ(h.app.events.names().back(), "upload-failed");
    EXPECT_FALSE(h.last_event("upload-failed")["message"].get<std::string>().empty());

    simulator.script("GET /users/@me", Json::array({{{"mode", "hang"}}}));
    // A hanging profile request makes get_auth_status report unauthenticated rather than return an
    // error.
    EXPECT_EQ((*h.call("get_auth_status"))["authenticated"], false);
}

// Once a large upload went out whole, the service may take long to take it in and store it before
// it answers: that wait grows with the body's size. A small body's answer is awaited only as long
// as the stall limit, and the words say that the upload may have arrived.
TEST(Simulator, ALargeUploadsAnswerIsAwaitedLongerThanASmallOnes) {
    SimulatorProcess simulator({"k"});
    HttpClientOptions quick_stall = api_http_options();
    quick_stall.low_speed_window = 4s;
    LiveHarness h(simulator, quick_stall);
    install_api_session(h.handle, "k");
    // Sparse: large to send, cheap to make. The service answers 16 s after it read the body, far
    // past the 4 s stall limit; the rule gives a 192 MiB body's answer some 38 s more, and a
    // small body's nothing.
    const std::string large = h.file("large.mp4", "");
    // resize_file extends the empty file, so the large body never has to be written.
    std::filesystem::resize_file(large, 192 << 20);
    simulator.script("POST /upload", Json::array({{{"mode", "slow"}, {"delay", 16}}}));
    // The 16 s answer falls within the extra wait, so no failure is shown and upload-complete is
    // emitted.
    EXPECT_EQ(h.failure_shown("upload_file", {{"paths", {large}}}), "(no failure)");
    EXPECT_TRUE(h.last_event("upload-complete").is_object());

    const std::string small = h.file("small.png", "PNG");
    // For a 3-byte body only the 4 s stall limit applies, and the failure text names that limit.
    simulator.script("POST /upload", Json::array({{{"mode", "slow"}, {"delay", 600}}}));
    EXPECT_EQ(h.failure_shown("upload_file", {{"paths", {small}}}),
              "the server did not answer within 4 s after everything was sent; the upload may "
              "have gone through; check the gallery before sending it again");
    EXPECT_EQ(simulator.violations(), Json::array());
}

// A call the service never answered is told in the program's words, not the HTTP library's; one
// that may change something says too whether it may have gone through. Each goes out once.
TEST(Simulator, ACallLeftUnansweredSaysWhatHappenedAndWhetherItMayHaveGoneThrough) {
    SimulatorProcess simulator({"k"});
    LiveHarness h(simulator);
    install_api_session(h.handle, "k");
    const std::string picture = h.file("a.png", "PNG");
    // Far more than the loopback buffers hold: the upload is still being sent when the reset comes.
    const std::string large = h.file("large.mp4", "");
    // 64 << 20 bytes is 64 MiB.
    std::filesystem::resize_file(large, 64 << 20);

    struct Call {
        std::string route;
        std::string name;
        Json args;
    };
    const Call upload{"POST /upload", "upload_file", {{"paths", {picture}}}};
    const Call large_upload{"POST /upload", "upload_file", {{"paths", {large}}}};
    const Call edit{"PATCH /editUpload", "edit_upload", {{"code", "c1"}, {"title", "New"}}};
    const Call removal{"DELETE /deleteUpload", "delete_upload", {{"filename", "a.png"}}};
    const Call gallery{"GET /uploads", "list_gallery", {{"force", true}}};
    const std::string closed = "the server closed the connection before answering";
    const std::string reset = "the connection to the server was reset";
    const std::string upload_may =
        "the upload may have gone through; check the gallery before sending it again";
    const std::string edit_may =
        "the post edit may have gone through; check the post before changing it again";
    const std::string removal_may =
        "the deletion may have gone through; check the gallery before deleting it again";
    struct Case {
        const Call& call;
        Json drop;
        std::string shown;
    };
    // Calls that may change something add their may-have-gone-through note, and gallery reads add
    // nothing. The large upload, reset after 65536 bytes were read, says it did not go through,
    // since its body was never sent whole.
    const Case cases[] = {
        {upload, {{"mode", "no-answer"}}, closed + "; " + upload_may},
        {upload, {{"mode", "continue-then-close"}}, closed + "; " + upload_may},
        {upload, {{"mode", "cut-status-line"}}, closed + "; " + upload_may},
        {upload, {{"mode", "reset"}}, reset + "; " + upload_may},
        {large_upload,
         {{"mode", "reset"}, {"read", 65536}},
         reset + "; the upload did not go through"},
        {edit, {{"mode", "no-answer"}}, closed + "; " + edit_may},
        {edit, {{"mode", "reset"}}, reset + "; " + edit_may},
        {removal, {{"mode", "cut-status-line"}}, closed + "; " + removal_may},
        {removal, {{"mode", "continue-then-close"}}, closed + "; " + removal_may},
        {gallery, {{"mode", "no-answer"}}, closed},
        {gallery, {{"mode", "reset"}}, reset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call.name + " " + c.drop.dump());
        // Resetting clears the simulator's log and scripts, so each case counts only its own
        // request.
        simulator.control("/__sim/reset");
        simulator.script(c.call.route, Json::array({c.drop}));
        EXPECT_EQ(h.failure_shown(c.call.name, c.call.args), c.shown);
        Json requests = simulator.requests();
        // Exactly one request per case: no call is retried after the connection drops.
        ASSERT_EQ(requests.size(), 1u) << requests.dump();
        // The query string is cut before comparing, so GET /uploads?limit=24 matches the route GET
        // /uploads.
        EXPECT_EQ(requests[0]["method"].get<std::string>() + " " +
                      requests[0]["target"].get<std::string>().substr(
                          0, requests[0]["target"].get<std::string>().find('?')),
                  c.call.route);
    }
}

TEST(Simulator, PlainHttpGoesOnlyToThisComputer) {
    EXPECT_TRUE(is_allowed_http_url("https://api.tavix.app/users/@me", true));
    EXPECT_TRUE(is_allowed_http_url("http://127.0.0.1:8765/upload", true));
    EXPECT_TRUE(is_allowed_http_url("http://localhost:1/x", true));
    EXPECT_FALSE(is_allowed_http_url("http://api.tavix.app/users/@me", true));
    EXPECT_FALSE(is_allowed_http_url("http://127.0.0.1.example.com/", true));
    EXPECT_FALSE(is_allowed_http_url("ftp://127.0.0.1/", true));
    auto client = CurlHttpClientFactory(api_http_options()).create();
    // A real client given plain http to another host must fail to send.
    auto sent = client->send(HttpRequest{"GET", "http://example.invalid/", {}, nullptr});
    EXPECT_FALSE(sent.ok());
}

TEST(Simulator, UntrustedCertificateIsRefused) {
    testing::TempDir dir;
    const std::string cert = (dir.path() / "cert.pem").string();
    const std::string key = (dir.path() / "key.pem").string();
    auto made = testing::run_program({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                      "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                                      "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    SimulatorProcess simulator({"k"}, {"--tls", cert, key});
    ASSERT_EQ(simulator.url.rfind("https://", 0), 0u);
    LiveHarness h(simulator);
    install_api_session(h.handle, "k");
    auto usage = h.call("get_usage_history");
    ASSERT_FALSE(usage.ok());
    // The refusal surfaces as an Http error whose text mentions the certificate.
    EXPECT_EQ(usage.error().kind(), AppError::Kind::Http);
    EXPECT_NE(fmt_error(usage.error()).find("certificate"), std::string::npos)
        << fmt_error(usage.error());
}

// VmHWM in /proc/self/status is the process's peak resident memory in kB; stol skips the spaces
// after the label and stops at " kB". Returns -1 if the line is missing.
long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

TEST(Simulator, NineLargeFilesUploadWithoutGrowingMemory) {
    SimulatorProcess simulator({"k"});
    LiveHarness h(simulator);
    install_api_session(h.handle, "k");
    // 48L << 20 is 48 MiB per file, 432 MiB for all nine.
    constexpr off_t kSize = 48L << 20;
    std::vector<std::string> paths;
    for (int i = 0; i < 9; ++i) {
        // Sparse files: large to read, cheap to make; a marker at each end shows the bytes arrived.
        auto path = h.app.temp / ("big" + std::to_string(i) + ".mp4");
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kSize), 0);
        std::string head = "HEAD" + std::to_string(i);
        std::string tail = "TAIL" + std::to_string(i);
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        // Each marker is 5 bytes (HEAD or TAIL plus one digit), so the tail marker ends exactly at
        // the file's last byte.
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), kSize - 5), 5);
        ::close(fd);
        paths.push_back(path.string());
    }
    // Warm up once so that the client's own buffers are counted before the measurement.
    ASSERT_TRUE(h.call("upload_file", {{"paths", {h.file("small.png", "s")}}}).ok());
    long before = peak_rss_kib();
    ASSERT_TRUE(h.call("upload_file", {{"paths", paths}}).ok());
    long after = peak_rss_kib();
    EXPECT_TRUE(h.last_event("upload-complete").is_object())
        << dump_compact(h.last_event("upload-failed"));
    // Peak memory can only rise, so comparing peaks bounds the upload's growth. The limit of 32 *
    // 1024 KiB is 32 MiB, less than one 48 MiB file, so holding any file whole in memory would
    // fail.
    EXPECT_LT(after - before, 32 * 1024) << "peak memory grew by " << (after - before) << " KiB";

    // The last logged request is the nine-file upload. Each part's size and its head and tail
    // markers show the right bytes arrived in order.
    Json parts = simulator.requests().back()["parts"];
    ASSERT_EQ(parts.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(parts[i]["size"], kSize);
        EXPECT_EQ(parts[i]["head"].get<std::string>().substr(0, 5), "HEAD" + std::to_string(i));
        EXPECT_EQ(parts[i]["tail"].get<std::string>().substr(11), "TAIL" + std::to_string(i));
    }
    EXPECT_EQ(simulator.violations(), Json::array());
}

}  // namespace
}  // namespace zorvo
