// The updater against a real HTTP server on loopback (Python's http.server serving a folder):
// the manifest check, the download, the signature check before anything is replaced, the swap
// and the restart.
#include <gtest/gtest.h>

#include <fstream>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "updater/self_updater.h"
#include "updater/signing.h"
#include "updater/update_manifest.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;

// Reads the file as raw bytes. A missing file yields an empty string, because the stream fails
// before any byte is read.
std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// An ofstream opened this way truncates, so after a second publish the file holds only the new
// bytes.
void write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// python3 serving `root` on 127.0.0.1 at a port the kernel picks, told back on stdout.
class LoopbackServer {
  public:
    // The script binds port 0 so the kernel picks a free port. It prints that port with a flush so
    // the line reaches the pipe at once, silences per-request logging and serves sys.argv[1] as
    // its root.
    explicit LoopbackServer(const fs::path& root)
        : process_({"python3", "-c",
                    "import http.server,os,sys\n"
                    "os.chdir(sys.argv[1])\n"
                    "class H(http.server.SimpleHTTPRequestHandler):\n"
                    "  def log_message(self,*a): pass\n"
                    "s=http.server.ThreadingHTTPServer(('127.0.0.1',0),H)\n"
                    "print(s.server_address[1],flush=True)\n"
                    "s.serve_forever()\n",
                    root.string()},
                   testing::ChildOptions::reading_output()) {
        // If no line arrives within 60 s, value_or("0") leaves port_ at 0, which SetUp's ASSERT_GT
        // then reports instead of letting every request fail.
        port_ = std::atoi(process_.read_line(std::chrono::seconds(60)).value_or("0").c_str());
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
    }
    int port() const { return port_; }

  private:
    testing::ChildProcess process_;
    int port_ = 0;
};

// Each test gets a fresh served site folder, an app folder holding one program file at mode 0755,
// and a key made for this test. The config trusts that key and permits plain http only because the
// server is on loopback.
class UpdaterSystem : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_GT(server.port(), 0);
        exe = app_dir.path() / "zorvo";
        write(exe, old_program);
        fs::permissions(exe, fs::perms(0755));
        config.endpoint = server.url("update.json");
        config.pubkey = signer.public_key_text();
        config.current_version = "0.2.24";
        config.executable = exe;
        // Without both flags a plain http endpoint is refused, so neither the manifest nor the
        // package could be fetched from this server.
        config.manifest_policy.allow_loopback_http = true;
        config.package_policy.allow_loopback_http = true;
    }

    // Writes the package and a manifest whose only platform entry, under update_platform_key(),
    // points at it. The signature is passed separately so a test can pair a package with a
    // signature over other bytes or another version. Calling it again overwrites both files.
    void publish(const std::string& version, const std::string& package,
                 const std::string& signature) {
        write(site.path() / "zorvo-new", package);
        write(site.path() / "update.json",
              R"({"version":")" + version +
                  R"(","notes":"n","pub_date":"2026-01-01T00:00:00Z","platforms":{")" +
                  update_platform_key() + R"(":{"url":")" + server.url("zorvo-new") +
                  R"(","signature":")" + signature + R"("}}})");
    }

    // The restart callback starts nothing. It appends the program and then its arguments to one
    // list, so started.front() is the program, and it ignores them when no list is given.
    SelfUpdater updater(std::vector<std::string>* started = nullptr) {
        return SelfUpdater(
            config, processes,
            [started](const fs::path& program, const std::vector<std::string>& args) {
                if (started) {
                    started->push_back(program.string());
                    started->insert(started->end(), args.begin(), args.end());
                }
                return Status{};
            });
    }

    // Checks for the published update and tries to install it; what refused it ("no offer" when
    // the check found none, empty when it installed).
    std::string refusal_of_published_update() {
        // A fresh updater each time, reading config as it stands now, so changes a test makes
        // after SetUp take effect and no handle carries over.
        auto u = updater();
        auto offer = u.check();
        // A failed check (!offer) and a check finding nothing newer (!has_value) both map to "no
        // offer", so callers cannot tell them apart.
        if (!offer || !offer->has_value()) return "no offer";
        auto installed = u.download_and_install((*offer)->handle);
        return installed ? std::string() : installed.error().text();
    }

    testing::TempDir site;
    testing::TempDir app_dir;
    // Members are built in declaration order, so site must come before server, which serves
    // site.path() from construction on.
    LoopbackServer server{site.path()};
    testing::TestSigner signer;
    PosixProcessRunner processes;
    fs::path exe;
    UpdaterConfig config;
    const std::string old_program =
        "\x7f"
        "ELF old program";
    const std::string new_program =
        "\x7f"
        "ELF new program";
};

// 0.2.25 against the configured 0.2.24 gives an offer. Installing replaces the bytes but keeps
// mode 0755, and restart launches the installed path.
TEST_F(UpdaterSystem, ChecksDownloadsVerifiesInstallsAndRestarts) {
    publish("0.2.25", new_program, signer.sign_release("0.2.25", new_program));
    std::vector<std::string> started;
    auto u = updater(&started);
    auto offer = u.check();
    ASSERT_TRUE(offer) << offer.error().text();
    ASSERT_TRUE(offer->has_value());
    EXPECT_EQ((*offer)->version, "0.2.25");
    EXPECT_EQ((*offer)->current_version, "0.2.24");
    auto installed = u.download_and_install((*offer)->handle);
    ASSERT_TRUE(installed) << installed.error().text();
    EXPECT_EQ(read_all(exe), new_program);
    EXPECT_EQ(fs::status(exe).permissions() & fs::perms::all, fs::perms(0755));
    ASSERT_TRUE(u.restart());
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started.front(), exe.string());
    // The record is used up: a second install needs a new check.
    EXPECT_FALSE(u.download_and_install((*offer)->handle));
}

TEST_F(UpdaterSystem, ABadSignatureIsRefusedAndChangesNothing) {
    // Signed bytes differ from the served ones by one byte.
    auto tampered = new_program;
    tampered.back() = '!';
    // The signature covers 0.3.0 with the untampered bytes, while the server hands out the
    // tampered ones.
    publish("0.3.0", tampered, signer.sign_release("0.3.0", new_program));
    EXPECT_EQ(refusal_of_published_update(),
              "update refused: the update's signature does not match its version and contents");
    EXPECT_EQ(read_all(exe), old_program);
    // Only the program is left in the app folder, so the refused download left no file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(app_dir.path()), fs::directory_iterator()), 1);

    // Same version and bytes, signed under another key id: the refusal names the key rather than
    // the contents.
    testing::TestSigner stranger("OTHERKEY");
    publish("0.3.0", new_program, stranger.sign_release("0.3.0", new_program));
    EXPECT_EQ(refusal_of_published_update(),
              "update refused: the update was signed with another key");
    EXPECT_EQ(read_all(exe), old_program);
}

TEST_F(UpdaterSystem, AProgramOfTheSystemPackageIsReportedButNeverReplaced) {
    // dpkg's query tool, answering as it does for a file of the installed package.
    testing::TempDir dpkg;
    // The script prints an owner line for whatever path comes as its second argument, so it claims
    // exe as well.
    config.package_query = dpkg.path() / "dpkg-query";
    write(config.package_query, "#!/bin/sh\nprintf 'zorvo-capture: %s\\n' \"$2\"\n");
    fs::permissions(config.package_query, fs::perms(0755));
    EXPECT_TRUE(updater().installed_by_package());
    publish("0.2.25", new_program, signer.sign_release("0.2.25", new_program));
    // The check still produced an offer (otherwise the result would be "no offer"), but installing
    // is refused with a message naming the offered version.
    EXPECT_EQ(refusal_of_published_update(),
              "Zorvo 0.2.25 comes through the system's package manager: Zorvo was installed with "
              "it, so update the zorvo-capture package there (for example: sudo apt upgrade).");
    EXPECT_EQ(read_all(exe), old_program);
}

TEST_F(UpdaterSystem, AnOlderSignedPackageServedAsNewerIsRefused) {
    // Genuine releases, each signed when it was published, offered under another version.
    const std::string older_program =
        "\x7f"
        "ELF older program";
    struct Case {
        const char* served_as;
        std::string package;
        std::string signature;
    };
    // Each row is a genuinely signed package served under a version it was not signed for:
    // 0.2.23's program as 0.3.0, 0.3.0's as 0.3.1, and a signature naming no version at all.
    const Case cases[] = {
        {"0.3.0", older_program, signer.sign_release("0.2.23", older_program)},
        {"0.3.1", new_program, signer.sign_release("0.3.0", new_program)},
        // A signature over the package bytes alone names no version.
        {"0.3.0", older_program, signer.sign(older_program)},
    };
    // publish overwrites the site and exe stays untouched after each refusal, so every row starts
    // from the same state.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.served_as);
        publish(c.served_as, c.package, c.signature);
        EXPECT_EQ(refusal_of_published_update(),
                  "update refused: the update's signature does not match its version and contents");
        EXPECT_EQ(read_all(exe), old_program);
    }
}

// An equal or older version is an empty offer, not an error. Installing any handle then fails,
// because the check recorded nothing.
TEST_F(UpdaterSystem, AVersionThatIsNotNewerIsNoUpdate) {
    for (const char* version : {"0.2.24", "0.2.23", "0.1.99"}) {
        publish(version, new_program, signer.sign_release(version, new_program));
        auto u = updater();
        auto offer = u.check();
        ASSERT_TRUE(offer) << offer.error().text();
        EXPECT_FALSE(offer->has_value()) << version;
        EXPECT_FALSE(u.download_and_install("update-1"));
        EXPECT_EQ(read_all(exe), old_program);
    }
}

// Nothing is published yet, so the server answers 404. The second check gets a body that is not
// JSON and must fail with the reading error instead.
TEST_F(UpdaterSystem, AnUnreachableOrUnreadableManifestFailsTheCheck) {
    auto u = updater();
    auto missing = u.check();
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().text().find("status 404"), std::string::npos)
        << missing.error().text();
    write(site.path() / "update.json", "<html>");
    auto unreadable = u.check();
    ASSERT_FALSE(unreadable);
    EXPECT_NE(unreadable.error().text().find("the update manifest cannot be read"),
              std::string::npos);
}

// The package is 4096 bytes, begins like the other packages and is properly signed. The limit is
// lowered to 1024 after SetUp, and refusal_of_published_update builds its updater from config
// afterwards, so the limit applies.
TEST_F(UpdaterSystem, APackageLargerThanAllowedIsRefusedWhileItArrives) {
    std::string big(4096, 'x');
    big.replace(0, 4,
                "\x7f"
                "ELF");
    publish("0.3.0", big, signer.sign_release("0.3.0", big));
    config.package_policy.max_bytes = 1024;
    EXPECT_NE(refusal_of_published_update().find("larger than allowed"), std::string::npos);
    EXPECT_EQ(read_all(exe), old_program);
}

}  // namespace
}  // namespace zorvo
