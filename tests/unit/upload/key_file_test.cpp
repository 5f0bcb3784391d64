/*
 * Tests how the upload API key is kept on disk. load_api_key trims and reads the key file, and
 * save_api_key writes the key sealed with a wrapping key from a SecretStore. A plain-text file is
 * resealed only later, by start_restoring_saved_session on the runtime or by
 * protect_plain_key_file. Each test builds an UploadHarness, whose key_file() and secrets give the
 * file path and the wrapping-key store, and plants raw bytes with write_raw. The SecretBox and
 * FileSecretStore tests check sealing and the stored wrapping key directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <utility>

#include "core/atomic_file.h"
#include "upload/api_session.h"
#include "upload/secret_box.h"
#include "upload_harness.h"

namespace zorvo {
namespace {

using testing::UploadHarness;

// Keeps only the permission bits (st_mode & 0777), so 0600 compares equal whatever file-type bits
// are set. A failed stat is recorded as a test failure, and the zeroed struct then yields 0.
unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// Writes the bytes exactly as given, with mode 0600, without going through save_api_key, so a test
// can plant a plain or foreign key file. create_directories makes any missing parent folders
// first.
void write_raw(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(write_file_atomically(path, bytes, 0600).ok());
}

TEST(KeyFile, ReadsPlainTextKeysByTheTrimmingRule) {
    struct Case {
        std::string content;
        std::optional<std::string> key;
    };
    // Surrounding whitespace, ASCII or Unicode, is trimmed while inner spaces stay ("a b").
    // Content that is all whitespace, empty or invalid bytes gives no key.
    const Case cases[] = {
        {"  KEY\n", "KEY"},
        {"\xC2\xA0\xE3\x80\x80KEY\xC2\x85\r\n", "KEY"},  // NBSP, ideographic space, NEL
        {"a b", "a b"},
        {" \n\t", std::nullopt},
        {"", std::nullopt},
        {"\xFF\xFE\x00", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        UploadHarness h;
        write_raw(h.key_file(), c.content);
        EXPECT_EQ(load_api_key(h.handle()), c.key);
    }
    // Nothing was written here, so a missing file also reads as no key rather than an error.
    UploadHarness missing;
    EXPECT_EQ(load_api_key(missing.handle()), std::nullopt);
}

TEST(KeyFile, SavedKeyIsProtectedPrivateAndReadBack) {
    UploadHarness h;
    const std::string key = "0123456789abcdef0123456789abcdef";
    ASSERT_TRUE(save_api_key(h.handle(), key).ok());
    auto content = read_file(h.key_file());
    ASSERT_TRUE(content.ok());
    // Neither the whole key nor its first ten characters may appear, so the file holds no readable
    // fragment of it.
    EXPECT_EQ(content->find(key), std::string::npos);
    EXPECT_EQ(content->find("0123456789"), std::string::npos);
    EXPECT_EQ(mode_of(h.key_file()), 0600u);
    EXPECT_EQ(mode_of(h.key_file().parent_path()), 0700u);
    EXPECT_EQ(load_api_key(h.handle()), key);
}

TEST(KeyFile, LoadingLeavesAPlainKeyFileAndTheKeyringAlone) {
    UploadHarness h;
    write_raw(h.key_file(), "  legacy-key-in-the-clear\n");
    EXPECT_EQ(load_api_key(h.handle()), "legacy-key-in-the-clear");
    EXPECT_EQ(*read_file(h.key_file()), "  legacy-key-in-the-clear\n");
    // No wrapping key was asked for or made on the way.
    EXPECT_EQ(*h.secrets.load_wrap_key(), std::nullopt);
}

TEST(KeyFile, StartUpRestoresTheSessionLaterAndThenProtectsAPlainFile) {
    testing::ManualRuntime runtime;
    UploadHarness h(&runtime);
    write_raw(h.key_file(), "  legacy-key-in-the-clear\n");
    // Restoring only queues work on the ManualRuntime; run_all below performs the read, the
    // session install and the resealing.
    start_restoring_saved_session(h.handle());
    // Nothing is read or written on the caller's thread.
    EXPECT_FALSE(api_session(h.app.state).ok());
    EXPECT_EQ(*read_file(h.key_file()), "  legacy-key-in-the-clear\n");
    EXPECT_EQ(*h.secrets.load_wrap_key(), std::nullopt);

    runtime.run_all();
    auto session = api_session(h.app.state);
    ASSERT_TRUE(session.ok());
    EXPECT_EQ((*session)->api_key, "legacy-key-in-the-clear");
    auto content = read_file(h.key_file());
    EXPECT_EQ(content->find("legacy"), std::string::npos);
    EXPECT_EQ(mode_of(h.key_file()), 0600u);
    EXPECT_EQ(load_api_key(h.handle()), "legacy-key-in-the-clear");
}

TEST(KeyFile, ARestoreEndingAfterASignInChangesNeitherTheSessionNorTheFile) {
    testing::ManualRuntime runtime;
    UploadHarness h(&runtime);
    write_raw(h.key_file(), "old-plain-key");
    start_restoring_saved_session(h.handle());
    // The sign-in installs and saves a new key after the restore was queued but before it runs, so
    // the restore's result arrives stale.
    SessionCopy signed_in = install_api_session(h.handle(), "new-key");
    ASSERT_TRUE(save_api_key(h.handle(), "new-key").ok());
    // A snapshot of the sealed file, compared byte for byte once the restore has run.
    auto saved = *read_file(h.key_file());
    runtime.run_all();
    EXPECT_TRUE(is_installed_session(h.app.state, signed_in));
    EXPECT_EQ(*read_file(h.key_file()), saved);
    EXPECT_EQ(load_api_key(h.handle()), "new-key");
}

// A wrapping-key store that lets a test act while the protection of a plain file waits for it.
class SlowSecretStore final : public SecretStore {
  public:
    // A hook run on the next load_wrap_key only; when empty, loading just reads the in-memory
    // store.
    std::function<void()> while_loading;
    Result<std::optional<std::string>> load_wrap_key() override {
        // std::exchange clears the hook before calling it, so it fires once, even if the hook
        // itself loads again.
        if (while_loading) std::exchange(while_loading, nullptr)();
        return memory_.load_wrap_key();
    }
    Status store_wrap_key(std::string_view key) override { return memory_.store_wrap_key(key); }

  private:
    MemorySecretStore memory_;
};

TEST(KeyFile, AKeySavedWhileAPlainFileIsBeingProtectedIsKept) {
    UploadHarness h;
    SlowSecretStore slow;
    KeyProtector keys(slow);
    // Points the handle at a context whose KeyProtector uses the slow store, so
    // protect_plain_key_file hits while_loading while fetching its wrapping key.
    TavixContext context{testing::kBaseUrl, h.factory, keys, {}};
    h.app.handle().tavix = &context;
    write_raw(h.key_file(), "old-plain-key");
    // Another thread replaces the file meanwhile (a sign-in that has just written its key).
    slow.while_loading = [&] { write_raw(h.key_file(), "new-key"); };
    // The hook replaces the file while protection waits for its wrapping key. The newer file must
    // survive, not a sealed copy of the old key.
    protect_plain_key_file(h.handle());
    EXPECT_EQ(*read_file(h.key_file()), "new-key");
}

TEST(KeyFile, KeyProtectedUnderAnotherWrappingKeyIsNoKey) {
    UploadHarness first;
    ASSERT_TRUE(save_api_key(first.handle(), "some-key").ok());
    auto sealed = read_file(first.key_file());
    UploadHarness other;
    // A wrapping key of the right size but other content, so the copied file is well formed yet
    // sealed under a different key.
    ASSERT_TRUE(other.secrets.store_wrap_key(std::string(kWrapKeySize, 'x')).ok());
    write_raw(other.key_file(), *sealed);
    EXPECT_EQ(load_api_key(other.handle()), std::nullopt);
}

TEST(SecretBox, SealedDataOpensOnlyWithItsKeyAndUntouched) {
    const std::string key(kWrapKeySize, 'k');
    auto sealed = seal_secret(key, "secret");
    ASSERT_TRUE(sealed.ok());
    EXPECT_EQ(open_secret(key, *sealed), "secret");
    EXPECT_EQ(open_secret(std::string(kWrapKeySize, 'j'), *sealed), std::nullopt);
    std::string flipped = *sealed;
    // Flipping one bit in the middle must make opening fail, as must passing unsealed text.
    flipped[flipped.size() / 2] ^= 1;
    EXPECT_EQ(open_secret(key, flipped), std::nullopt);
    EXPECT_EQ(open_secret(key, "secret"), std::nullopt);
}

TEST(FileSecretStore, KeepsTheWrappingKeyInAPrivateFile) {
    testing::TempDir dir;
    auto folder = dir.path() / "data" / "app.zorvo.capture";
    // The callback creates and returns the folder that holds the wrap-key file.
    FileSecretStore store([&]() -> Result<std::filesystem::path> {
        std::filesystem::create_directories(folder);
        return folder;
    });
    EXPECT_EQ(*store.load_wrap_key(), std::nullopt);
    KeyProtector keys(store);
    // No wrapping key is stored yet, so protecting makes one and writes it. A second KeyProtector
    // over the same store then opens the sealed value.
    auto sealed = keys.protect("k");
    ASSERT_TRUE(sealed.ok());
    EXPECT_EQ(mode_of(folder / "wrap-key"), 0600u);
    EXPECT_EQ(mode_of(folder), 0700u);
    KeyProtector again(store);
    EXPECT_EQ(again.unprotect(*sealed), "k");
}

}  // namespace
}  // namespace zorvo
