// The key file's wrapping key in the desktop keyring (a private D-Bus session with an unlocked
// gnome-keyring), and the private-file fallback where no Secret Service answers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/secret_service_store.h"
#include "support/temp_dir.h"

namespace zorvo {
namespace {

// Runs this test binary again, filtered to `inner`, through `shell_prefix`; returns its status.
int run_inner(const std::string& shell_prefix, const std::string& inner,
              const std::string& data_home) {
    // readlink adds no terminator, so one byte stays spare and the path is built from the returned
    // length. Zero or a failure gives -1.
    char self[4096] = {};
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return -1;
    // XDG_DATA_HOME points at the outer test's temporary folder, and ZORVO_INNER_SECRET_TEST marks
    // the child as inner so the named SecretServiceInner test does its work. All output is
    // discarded.
    std::string command = "XDG_DATA_HOME='" + data_home + "' ZORVO_INNER_SECRET_TEST=1 " +
                          shell_prefix + " '" + std::string(self, length) +
                          "' --gtest_filter=" + inner + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    // A child ended by a signal also gives -1; otherwise the exit code is returned, 0 when the
    // filtered test passed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool inner_run() {
    return ::getenv("ZORVO_INNER_SECRET_TEST") != nullptr;
}

std::filesystem::path fallback_folder() {
    return std::filesystem::path(::getenv("XDG_DATA_HOME")) / "app.zorvo.capture";
}

std::unique_ptr<SecretStore> store_with_fallback() {
    // The folder is created before it is returned, so a file fallback can write into it.
    return make_secret_store([]() -> Result<std::filesystem::path> {
        std::filesystem::create_directories(fallback_folder());
        return fallback_folder();
    });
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
    // With an unlocked keyring on the bus, the wrapping key goes there and no fallback file is
    // written.
    EXPECT_FALSE(std::filesystem::exists(fallback_folder() / "wrap-key"));
    // A fresh store must find the same wrapping key, or the sealed value would not open.
    auto again = store_with_fallback();
    EXPECT_EQ(KeyProtector(*again).unprotect(*sealed), "api-key-in-keyring");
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

TEST(SecretService, KeyringSession) {
    if (inner_run()) GTEST_SKIP();
    testing::TempDir data;
    // dbus-run-session gives the child a private session bus. The environment printed by the
    // unlocked gnome-keyring-daemon is evaluated, then exec "$0" "$@" runs the test binary that
    // run_inner appends.
    const std::string prefix =
        "dbus-run-session -- sh -c 'eval \"$(printf zorvo-test-pass | gnome-keyring-daemon "
        "--unlock --components=secrets --daemonize)\" >/dev/null; exec \"$0\" \"$@\"'";
    EXPECT_EQ(run_inner(prefix, "SecretServiceInner.KeyringHoldsTheWrappingKey", data.path()), 0);
}

TEST(SecretService, NoSessionBus) {
    if (inner_run()) GTEST_SKIP();
    testing::TempDir data;
    // DISPLAY is removed and the bus address names a socket in the fresh temporary folder that
    // nothing listens on, so no Secret Service can answer.
    const std::string prefix =
        "env -u DISPLAY DBUS_SESSION_BUS_ADDRESS=unix:path=" + data.path().string() + "/no-bus";
    EXPECT_EQ(run_inner(prefix, "SecretServiceInner.NoBusFallsBackToThePrivateFile", data.path()),
              0);
}

}  // namespace
}  // namespace zorvo
