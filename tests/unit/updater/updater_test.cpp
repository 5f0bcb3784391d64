// Version order, manifest reading, signature checks and the executable swap of the updater.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>

#include "app/updater_service.h"
#include "commands/all_commands.h"
#include "commands/command_args.h"
#include "platform/linux/posix_process_runner.h"
#include "support/case_names.h"
#include "support/fake_app.h"
#include "updater/self_updater.h"
#include "updater/signing.h"
#include "updater/system_package.h"
#include "updater/update_manifest.h"
#include "updater/update_signature.h"
#include "updater/version.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;

// order is the expected sign of compare_versions(a, b): 1 when a is newer, 0 when equal, -1 when
// older.
struct VersionCase {
    const char* a;
    const char* b;
    int order;
};

class VersionOrder : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionOrder, ComparesAsReleasesDo) {
    auto a = parse_version(GetParam().a);
    auto b = parse_version(GetParam().b);
    ASSERT_TRUE(a && b);
    int got = compare_versions(*a, *b);
    // compare_versions may return any magnitude, and (got > 0) - (got < 0) reduces it to its sign.
    // For example, 7 gives 1 - 0 = 1 and -3 gives 0 - 1 = -1.
    EXPECT_EQ((got > 0) - (got < 0), GetParam().order) << GetParam().a << " vs " << GetParam().b;
}

// The rows show several rules. The v prefix and +build metadata do not affect order. 0.10.0 beats
// 0.9.9 by value, not text. A pre-release sorts below its release. 18446744073709551616, one past
// the largest unsigned 64-bit value, still orders above 18446744073709551615, so numeric
// identifiers compare beyond that range.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionOrder,
    ::testing::Values(VersionCase{"0.2.25", "0.2.24", 1}, VersionCase{"0.2.24", "0.2.24", 0},
                      VersionCase{"v0.2.24", "0.2.24", 0}, VersionCase{"0.10.0", "0.9.9", 1},
                      VersionCase{"0.2.23", "0.2.24", -1}, VersionCase{"1.0.0-beta.2", "1.0.0", -1},
                      VersionCase{"1.0.0-beta.10", "1.0.0-beta.2", 1},
                      VersionCase{"1.0.0-alpha", "1.0.0-alpha.1", -1},
                      VersionCase{"0.2.24+build7", "0.2.24", 0},
                      // The pre-release chain of Semantic Versioning's own example.
                      VersionCase{"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
                      VersionCase{"1.0.0-alpha.beta", "1.0.0-beta", -1},
                      VersionCase{"1.0.0-beta.2", "1.0.0-beta.11", -1},
                      VersionCase{"1.0.0-beta.11", "1.0.0-rc.1", -1},
                      // Numeric identifiers order by value, below any alphanumeric one.
                      VersionCase{"1.0.0-9", "1.0.0-10", -1}, VersionCase{"1.0.0-1", "1.0.0-a", -1},
                      VersionCase{"1.0.0-999", "1.0.0-0a", -1},
                      VersionCase{"1.0.0-18446744073709551616", "1.0.0-18446744073709551615", 1},
                      VersionCase{"1.0.0-99999999999999999999", "1.0.0-100000000000000000000", -1},
                      // Alphanumeric ones by ASCII, hyphens included.
                      VersionCase{"1.0.0-Z", "1.0.0-a", -1}, VersionCase{"1.0.0--", "1.0.0-0-", -1},
                      VersionCase{"1.0.0-x-y", "1.0.0-x", 1}),
    [](const ::testing::TestParamInfo<VersionCase>& info) {
        // Each instance is named from both versions through case_name, so a failing row identifies
        // its pair.
        return testing::case_name(info.param.a) + "_vs_" + testing::case_name(info.param.b);
    });

TEST(Version, RefusesWhatIsNotAVersion) {
    for (const char* text :
         {"", "1.2", "1.2.3.4", "a.b.c", "1..2", "1.2.3-", "-1.2.3", "1.2.x",
          // Pre-release identifiers: non-empty, [0-9A-Za-z-] only, numeric
          // ones without leading zeros.
          "1.0.0-00", "1.0.0-01", "1.0.0-alpha.007", "1.0.0-a..b", "1.0.0-a.", "1.0.0-.a",
          "1.0.0-a_b", "1.0.0-a b", "1.0.0-\xC3\xA9", "1.0.0-a/b", "1.0.0-\x7F"}) {
        // A version needs exactly three numeric parts. An empty or dangling pre-release, a leading
        // hyphen, and non-ASCII, slash, underscore, space or DEL characters are all refused.
        EXPECT_FALSE(parse_version(text)) << text;
    }
}

TEST(UpdateManifest, ReadsThisPlatformsEntry) {
    std::string body = R"({"version":"0.3.0","notes":"Faster","pub_date":"2026-01-02T00:00:00Z",
        "platforms":{")" +
                       update_platform_key() +
                       R"(":{"url":"https://example.test/zorvo","signature":"c2ln"},
        "windows-x86_64":{"url":"https://example.test/x.msi","signature":"x"}}})";
    // Only the entry under the asked key is read, and the other platform's entry does not disturb
    // it.
    auto release = read_update_manifest(body, update_platform_key());
    ASSERT_TRUE(release) << release.error().text();
    EXPECT_EQ(release->version, "0.3.0");
    EXPECT_EQ(release->notes, "Faster");
    EXPECT_EQ(release->url, "https://example.test/zorvo");
    EXPECT_EQ(release->signature, "c2ln");
    // An unknown platform still parses the manifest but leaves url empty, so having no build for
    // this platform is not an error.
    auto other = read_update_manifest(body, "linux-sparc");
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->url.empty());
}

TEST(UpdateManifest, SaysWhyItCannotBeRead) {
    const std::pair<const char*, const char*> cases[] = {
        {"not json", "the update manifest cannot be read"},
        {"[]", "not a JSON object"},
        {R"({"platforms":{}})", "no version"},
        {R"({"version":"1.0.0"})", "no platforms"},
        {R"({"version":"1.0.0","platforms":{"P":{"url":"https://x"}}})", "lacks url or signature"},
    };
    // Each row must fail with an error containing its phrase. This is a substring match, so the
    // wording around the phrase may change.
    for (auto [body, text] : cases) {
        auto release = read_update_manifest(body, "P");
        ASSERT_FALSE(release) << body;
        EXPECT_NE(release.error().text().find(text), std::string::npos) << release.error().text();
    }
}

TEST(UpdateSignature, AcceptsTheSignedVersionWithTheExactBytesAndNothingElse) {
    testing::TestSigner signer;
    auto key = read_update_public_key(signer.public_key_text());
    ASSERT_TRUE(key) << key.error().text();
    std::string package =
        "\x7f"
        "ELF the new program";
    // sign_release signs signed_update_message(version, package), so the version is part of the
    // signed bytes.
    auto signature = signer.sign_release("0.3.0", package);
    EXPECT_TRUE(verify_update_signature(*key, signature, "0.3.0", package));

    auto changed = package;
    changed.back() ^= 1;
    // Each row changes one thing: the last bit flipped, a byte appended, another version, a v
    // prefix, or a trailing NUL (the 6-character string keeps it). All are refused, so the version
    // is compared byte for byte, with no parsing.
    const std::pair<std::string, std::string> refused_cases[] = {
        {"0.3.0", changed},
        {"0.3.0", package + "x"},
        {"0.3.1", package},
        {"v0.3.0", package},
        {std::string("0.3.0\0", 6), package},
    };
    for (const auto& [version, bytes] : refused_cases) {
        SCOPED_TRACE(version);
        EXPECT_FALSE(verify_update_signature(*key, signature, version, bytes));
    }
    // An older version gives the contents message, not a key message, because the key is right.
    auto refused = verify_update_signature(*key, signature, "0.2.23", package);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "the update's signature does not match its version and contents");
    // A signature over the package bytes alone names no version.
    EXPECT_FALSE(verify_update_signature(*key, signer.sign(package), "0.3.0", package));

    // The key id differs, so verification reports the other key instead of a contents mismatch.
    testing::TestSigner stranger("OTHERKEY");
    auto foreign =
        verify_update_signature(*key, stranger.sign_release("0.3.0", package), "0.3.0", package);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().text(), "the update was signed with another key");

    // The default id matches the trusted key's, but the key was generated anew, so the signature
    // itself must fail to verify.
    testing::TestSigner same_id_other_key;
    EXPECT_FALSE(verify_update_signature(*key, same_id_other_key.sign_release("0.3.0", package),
                                         "0.3.0", package));
    // Text that is not base64, and base64 lacking the second line, are both refused rather than
    // crashing.
    EXPECT_FALSE(verify_update_signature(*key, "garbage!", "0.3.0", package));
    EXPECT_FALSE(verify_update_signature(*key, base64_encode("one line only"), "0.3.0", package));
}

TEST(UpdateSignature, TheConfiguredKeyHasTheTwoLineForm) {
    testing::TestSigner signer;
    auto text = signer.public_key_text();
    // Traced: the payload is 2 + 8 + 32 = 42 bytes, which is 56 base64 characters. The comment
    // line is 40 characters plus the id's 16 hex digits plus a newline, 57 bytes. With the 57-byte
    // key line the total is 114 bytes, and 114 / 3 * 4 = 152.
    EXPECT_EQ(text.size(), 152u);
    EXPECT_FALSE(read_update_public_key(""));
    // A key line whose payload is far shorter than a raw key must be refused, not read past its
    // end.
    EXPECT_FALSE(
        read_update_public_key(base64_encode("comment\n" + base64_encode("Ed short") + "\n")));
}

TEST(Base64, RoundTrips) {
    // Lengths 1, 2 and 3 give two padding characters, one, and none. The last string holds a NUL
    // and a high byte, so the round trip must use the string's length, not a terminator.
    for (std::string s :
         {std::string("a"), std::string("ab"), std::string("abc"), std::string("\0\xff\x10", 3)}) {
        auto back = base64_decode(base64_encode(s));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, s);
    }
}

TEST(ReplaceExecutable, SwapsTheFileKeepingItsPermissions) {
    testing::TempDir dir;
    auto exe = dir.path() / "zorvo";
    std::ofstream(exe) << "old";
    fs::permissions(exe, fs::perms(0750));
    // Mode 0750 is set beforehand to check that the swap copies the old permissions, not a
    // default.
    ASSERT_TRUE(replace_executable(exe, "new program"));
    std::ifstream in(exe);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "new program");
    EXPECT_EQ(fs::status(exe).permissions() & fs::perms::all, fs::perms(0750));
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    // A path that does not exist is refused rather than created.
    EXPECT_FALSE(replace_executable(dir.path() / "missing", "x"));
}

TEST(SystemPackage, ReadsTheOwnersDpkgNamesForExactlyThatFile) {
    const fs::path exe = "/usr/bin/zorvo";
    struct Case {
        std::string answer;
        bool names_zorvo;
    } cases[] = {
        {"zorvo-capture: /usr/bin/zorvo\n", true},
        {"zorvo-capture:amd64: /usr/bin/zorvo\n", true},
        {"other-program, zorvo-capture: /usr/bin/zorvo", true},
        {"zorvo-capture: /usr/bin/zorvo-old\n", false},
        {"zorvo-capture: /opt/usr/bin/zorvo\n", false},
        {"zorvo-capture-extras: /usr/bin/zorvo\n", false},
        {"other-program: /usr/bin/zorvo\n", false},
        {"diversion by zorvo-capture from: /usr/bin/zorvo\n"
         "diversion by zorvo-capture to: /usr/bin/zorvo.real\n"
         "other-program: /usr/bin/zorvo\n",
         false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Counted: only an owner line naming exactly the package, optionally with an :arch suffix,
        // for exactly this path. A longer path, an outer prefix, a longer package name, diversion
        // lines and empty output do not count.
        EXPECT_EQ(package_search_names_zorvo(c.answer, exe), c.names_zorvo) << c.answer;
    }
}

TEST(SystemPackage, AProgramThePackageInstalledOrNotWritableBelongsToTheSystem) {
    testing::TempDir dir;
    const fs::path exe = dir.path() / "bin" / "zorvo";
    fs::create_directories(exe.parent_path());
    std::ofstream(exe) << "program";
    // dpkg's query tool as a script that answers for the path it is asked about.
    const fs::path query = dir.path() / "dpkg-query";
    PosixProcessRunner processes;
    struct Case {
        const char* script;
        bool belongs;
    } cases[] = {
        {R"([ "$1" = --search ] && printf 'zorvo-capture: %s\n' "$2")", true},
        {R"(echo "dpkg-query: no path found matching pattern $2" >&2; exit 1)", false},
        {R"(printf 'other-program: %s\n' "$2")", false},
        {nullptr, false},  // no dpkg at all
    };
    // The script is removed first so the nullptr row really has no query tool, not the previous
    // row's.
    for (const auto& c : cases) {
        fs::remove(query);
        if (c.script) {
            std::ofstream(query) << "#!/bin/sh\n" << c.script << "\n";
            fs::permissions(query, fs::perms(0755));
        }
        EXPECT_EQ(program_belongs_to_system_package(exe, processes, query), c.belongs)
            << (c.script ? c.script : "no dpkg-query");
        // While the folder is writable, both functions depend on the query alone and must agree
        // row by row.
        EXPECT_EQ(installed_by_package(exe, processes, query), c.belongs);
    }
    if (::geteuid() != 0) {  // the superuser may write anywhere
        // A read-only folder alone makes the program the system's, even though the last row left
        // no query tool. The mode is restored afterwards so the folder can be written again.
        fs::permissions(exe.parent_path(), fs::perms(0555));
        EXPECT_TRUE(program_belongs_to_system_package(exe, processes, query));
        fs::permissions(exe.parent_path(), fs::perms(0755));
    }
}

TEST(SelfUpdater, RefusesAnInstallWithoutACheckAndAnUnconfiguredBuild) {
    testing::FakeProcessRunner processes;
    // A default config has no endpoint. A handle unknown without a prior check gets its own
    // message, which tells the user what to do.
    SelfUpdater updater(UpdaterConfig{}, processes);
    auto checked = updater.check();
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().text(), "this build has no update server configured");
    auto installed = updater.download_and_install("update-1");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text(),
              "no update is waiting to be installed; check for updates first");
}

TEST(SelfUpdater, RefusesPlainHttpOutsideLoopbackTests) {
    testing::TestSigner signer;
    UpdaterConfig config;
    config.endpoint = "http://updates.example.test/update.json";
    config.pubkey = signer.public_key_text();
    config.current_version = "0.2.24";
    testing::FakeProcessRunner processes;
    SelfUpdater updater(config, processes);
    auto checked = updater.check();
    ASSERT_FALSE(checked);
    // A plain http endpoint on a non-loopback host fails the check, since the policy flags default
    // to refusing it.
    EXPECT_NE(checked.error().text().find("only https addresses are allowed"), std::string::npos);
}

// Answers GET requests from a table of addresses and keeps what it was asked.
class TableHttpClient final : public HttpClient {
  public:
    explicit TableHttpClient(std::map<std::string, std::string> bodies)
        : bodies_(std::move(bodies)) {}
    // Every request is recorded before answering. A listed URL gets 200 with its body, and any
    // other gets 404 with an empty body. A transport failure never occurs.
    Result<HttpResponse> send(const HttpRequest& request) override {
        sent.push_back(request);
        HttpResponse response;
        auto found = bodies_.find(request.url);
        response.status = found != bodies_.end() ? 200 : 404;
        if (found != bodies_.end()) response.body = found->second;
        return response;
    }
    std::vector<HttpRequest> sent;

  private:
    std::map<std::string, std::string> bodies_;
};

TEST(SelfUpdater, ChecksAndInstallsThroughTheClientItIsGiven) {
    testing::TestSigner signer;
    testing::TempDir dir;
    const fs::path exe = dir.path() / "zorvo";
    std::ofstream(exe) << "old";
    const std::string package =
        "\x7f"
        "ELF new program";
    const std::string package_url = "https://updates.example.test/zorvo-0.3.0";
    // The manifest signs version 0.3.0 together with exactly the bytes served at package_url.
    auto client = std::make_shared<TableHttpClient>(std::map<std::string, std::string>{
        {"https://updates.example.test/update.json",
         R"({"version":"0.3.0","notes":"n","pub_date":"2026-01-01T00:00:00Z","platforms":{")" +
             update_platform_key() + R"(":{"url":")" + package_url + R"(","signature":")" +
             signer.sign_release("0.3.0", package) + R"("}}})"},
        {package_url, package}});
    UpdaterConfig config;
    config.endpoint = "https://updates.example.test/update.json";
    config.pubkey = signer.public_key_text();
    config.current_version = "0.2.24";
    config.executable = exe;
    std::vector<HttpClientOptions> options_asked;
    testing::FakeProcessRunner processes;
    SelfUpdater updater(
        config, processes,
        [](const fs::path&, const std::vector<std::string>&) { return Status{}; },
        [&](const HttpClientOptions& options) {
            options_asked.push_back(options);
            return client;
        });

    auto offer = updater.check();
    ASSERT_TRUE(offer && offer->has_value());
    ASSERT_TRUE(updater.download_and_install((*offer)->handle));
    std::ifstream in(exe, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), package);
    // Each download is a GET bounded by its own size, on a client that speaks https only.
    ASSERT_EQ(client->sent.size(), 2u);
    EXPECT_EQ(client->sent[0].method, "GET");
    // The manifest request is bounded by the manifest policy and the package request by the
    // package policy, as two separate limits.
    EXPECT_EQ(client->sent[0].max_answer_bytes, config.manifest_policy.max_bytes);
    EXPECT_EQ(client->sent[1].url, package_url);
    EXPECT_EQ(client->sent[1].max_answer_bytes, config.package_policy.max_bytes);
    ASSERT_EQ(options_asked.size(), 2u);
    for (const auto& options : options_asked) EXPECT_FALSE(options.allow_loopback_http);
    // Each download ends within a limit on its whole time, the package's longer than the
    // manifest's.
    EXPECT_GT(options_asked[0].total_timeout.count(), 0);
    EXPECT_GT(options_asked[1].total_timeout, options_asked[0].total_timeout);
}

Result<Json> call(testing::FakeApp& app, const char* name, Json args = Json::object()) {
    // The table is built once per process and shared by every call. The name must be a registered
    // command, since find's result is dereferenced directly.
    static const CommandTable table = build_command_table();
    return (*table.find(name))(app.handle(), CommandArgs(name, std::move(args)));
}

TEST(UpdaterCommands, AnswerTheOfferAndPassTheHandle) {
    testing::FakeApp app;
    auto none = call(app, "updater_check");
    ASSERT_TRUE(none);
    // Without an offer the command answers JSON null, not an error.
    EXPECT_TRUE(none->is_null());
    app.updater.check_answer =
        std::optional<UpdateOffer>(UpdateOffer{"0.3.0", "0.2.24", "update-1"});
    auto offer = call(app, "updater_check");
    ASSERT_TRUE(offer);
    // The offer is serialized with camelCase keys in the order version, currentVersion, handle.
    EXPECT_EQ(dump_compact(*offer),
              R"({"version":"0.3.0","currentVersion":"0.2.24","handle":"update-1"})");
    app.updater.install_answer =
        AppError::message("update refused: the update's signature does not match its contents");
    auto refused = call(app, "updater_download_and_install", Json{{"handle", "update-1"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "update refused: the update's signature does not match its contents");
    // The handle argument reaches the updater unchanged, and the refusal text passes through as
    // the command's error.
    EXPECT_EQ(app.updater.installs, std::vector<std::string>{"update-1"});
    // Without a handle argument the command fails before reaching the updater, so installs stays
    // at one entry.
    EXPECT_FALSE(call(app, "updater_download_and_install"));
    EXPECT_TRUE(call(app, "process_restart"));
    EXPECT_EQ(app.updater.restarts, 1);
    for (bool from_package : {false, true}) {
        app.updater.from_package = from_package;
        // The command reports the updater's from_package answer as a JSON boolean, checked both
        // ways.
        auto answer = call(app, "updater_installed_by_package");
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, Json(from_package));
    }
}

}  // namespace
}  // namespace zorvo
