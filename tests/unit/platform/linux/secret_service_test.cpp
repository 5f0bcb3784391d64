// The key file's wrapping key in the desktop keyring (a private D-Bus session with an unlocked
// gnome-keyring), and the private-file fallback where no Secret Service answers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <future>
#include <optional>
#include <thread>

#include "platform/linux/secret_service_store.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "upload/secret_box.h"

namespace zorvo {
namespace {

// Runs this test binary again, filtered to `inner`, through `shell_prefix`; returns its status
// and its output, which says why when it failed.
testing::ProcessResult run_inner(const std::string& shell_prefix, const std::string& inner,
                                 const std::string& data_home) {
    char self[4096] = {};
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    std::string command = "XDG_DATA_HOME='" + data_home + "' ZORVO_INNER_SECRET_TEST=1 " +
                          shell_prefix + " '" + std::string(self, length) +
                          "' --gtest_filter=" + inner;
    return testing::run_program({"/bin/sh", "-c", command}, std::chrono::minutes(5));
}

bool inner_run() {
    return ::getenv("ZORVO_INNER_SECRET_TEST") != nullptr;
}

std::filesystem::path fallback_folder() {
    return std::filesystem::path(::getenv("XDG_DATA_HOME")) / "app.zorvo.capture";
}

std::unique_ptr<SecretStore> store_with_fallback() {
    return make_secret_store(
        std::make_unique<FileSecretStore>([]() -> Result<std::filesystem::path> {
            std::filesystem::create_directories(fallback_folder());
            return fallback_folder();
        }));
}

TEST(SecretServiceInner, KeyringHoldsTheWrappingKey) {
    if (!inner_run()) GTEST_SKIP() << "runs inside KeyringSession";
    auto store = store_with_fallback();
    KeyProtector keys(*store);
    auto sealed = keys.protect("api-key-in-keyring");
    ASSERT_TRUE(sealed.ok()) << fmt_error(sealed.error());
    SecretServiceStore keyring;
    auto wrap = keyring.load_wrap_key();
    ASSERT_TRUE(wrap.ok()) << fmt_error(wrap.error());
    ASSERT_TRUE(wrap->has_value());
    EXPECT_FALSE(std::filesystem::exists(fallback_folder() / "wrap-key"));
    auto again = store_with_fallback();
    EXPECT_EQ(KeyProtector(*again).unprotect(*sealed), "api-key-in-keyring");
    // A key sealed in a run whose keyring did not answer in time (its wrapping key went to the
    // private file) still opens once the keyring answers again.
    FileSecretStore file([]() -> Result<std::filesystem::path> { return fallback_folder(); });
    auto sealed_in_file = KeyProtector(file).protect("api-key-from-a-run-without-keyring");
    ASSERT_TRUE(sealed_in_file.ok());
    EXPECT_EQ(KeyProtector(*again).unprotect(*sealed_in_file),
              "api-key-from-a-run-without-keyring");
}

TEST(SecretServiceInner, NoBusFallsBackToThePrivateFile) {
    if (!inner_run()) GTEST_SKIP() << "runs inside NoSessionBus";
    auto store = store_with_fallback();
    KeyProtector keys(*store);
    auto sealed = keys.protect("api-key-in-file");
    ASSERT_TRUE(sealed.ok()) << fmt_error(sealed.error());
    EXPECT_TRUE(std::filesystem::exists(fallback_folder() / "wrap-key"));
    auto again = store_with_fallback();
    EXPECT_EQ(KeyProtector(*again).unprotect(*sealed), "api-key-in-file");
}

// Starts the waiting keyring in `mode` on this process's session bus; its output lines after
// "ready" can be read from it.
testing::ChildProcess start_stuck_keyring(const char* mode) {
    testing::ChildProcess keyring(
        {ZORVO_BINARY_DIR "/tests/unit/platform/linux/zorvo_stuck_keyring", mode},
        testing::ChildOptions::reading_output());
    EXPECT_EQ(keyring.read_line(std::chrono::seconds(60)), std::optional<std::string>("ready"));
    return keyring;
}

// Runs fn on a thread of its own and waits for it at most `deadline`; a call still blocked then
// is left behind (the process ends soon after).
template <class Fn>
std::optional<std::invoke_result_t<Fn>> finish_within(std::chrono::seconds deadline, Fn fn) {
    auto promise = std::make_shared<std::promise<std::invoke_result_t<Fn>>>();
    auto future = promise->get_future();
    std::thread([promise, fn = std::move(fn)]() mutable { promise->set_value(fn()); }).detach();
    if (future.wait_for(deadline) != std::future_status::ready) return std::nullopt;
    return future.get();
}

TEST(SecretServiceInner, AKeyringThatNeverAnswersGivesWayToThePrivateFile) {
    if (!inner_run()) GTEST_SKIP() << "runs inside StuckKeyrings";
    auto keyring = start_stuck_keyring(::getenv("ZORVO_STUCK_KEYRING_MODE"));
    auto store = store_with_fallback();
    KeyProtector keys(*store);
    // A keyring waiting for a person would hold this forever; a generous deadline only tells
    // a loaded machine from a call without a time limit.
    auto sealed = finish_within(std::chrono::seconds(90), [&] { return keys.protect("api-key"); });
    ASSERT_TRUE(sealed.has_value()) << "the keyring call has no time limit";
    ASSERT_TRUE(sealed->ok()) << fmt_error(sealed->error());
    EXPECT_TRUE(std::filesystem::exists(fallback_folder() / "wrap-key"));
    auto opened = finish_within(std::chrono::seconds(90),
                                [&] { return KeyProtector(*store).unprotect(**sealed); });
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(*opened, std::optional<std::string>("api-key"));
    std::string lines = keyring.read_available();
    if (std::string(::getenv("ZORVO_STUCK_KEYRING_MODE")) == "--prompt") {
        // The dialog asked for was taken away again, not left on the desktop.
        EXPECT_NE(lines.find("prompt shown"), std::string::npos) << lines;
        EXPECT_TRUE(testing::wait_until(
            [&] {
                lines += keyring.read_available();
                return lines.find("prompt dismissed") != std::string::npos;
            },
            std::chrono::seconds(60)))
            << lines;
    }
}

TEST(SecretService, StuckKeyrings) {
    if (inner_run()) GTEST_SKIP();
    for (const char* mode : {"--prompt", "--silent"}) {
        SCOPED_TRACE(mode);
        testing::TempDir data;
        const std::string prefix = std::string("ZORVO_STUCK_KEYRING_MODE=") + mode +
                                   " timeout -s KILL 240 dbus-run-session --";
        auto run =
            run_inner(prefix, "SecretServiceInner.AKeyringThatNeverAnswersGivesWayToThePrivateFile",
                      data.path());
        EXPECT_EQ(run.exit_code, 0) << run.output;
    }
}

TEST(SecretService, KeyringSession) {
    if (inner_run()) GTEST_SKIP();
    testing::TempDir data;
    // The daemon may return before its service is on the bus; a call made then would start a
    // second, locked keyring through bus activation, so the inner run waits for the name first.
    const std::string prefix =
        "dbus-run-session -- sh -c 'eval \"$(printf zorvo-test-pass | gnome-keyring-daemon "
        "--unlock --components=secrets --daemonize)\" >/dev/null; "
        "gdbus wait --session --timeout 60 org.freedesktop.secrets; exec \"$0\" \"$@\"'";
    auto run = run_inner(prefix, "SecretServiceInner.KeyringHoldsTheWrappingKey", data.path());
    EXPECT_EQ(run.exit_code, 0) << run.output;
}

TEST(SecretService, NoSessionBus) {
    if (inner_run()) GTEST_SKIP();
    testing::TempDir data;
    const std::string prefix =
        "env -u DISPLAY DBUS_SESSION_BUS_ADDRESS=unix:path=" + data.path().string() + "/no-bus";
    auto run = run_inner(prefix, "SecretServiceInner.NoBusFallsBackToThePrivateFile", data.path());
    EXPECT_EQ(run.exit_code, 0) << run.output;
}

}  // namespace
}  // namespace zorvo
