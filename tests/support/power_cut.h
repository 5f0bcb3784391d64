#pragma once

// A power cut, as file-system test suites make one: an ext4 file system in a loop file, mounted
// in a mount namespace of the test's own, shut down without flushing its journal, and mounted
// again. What was not synced by then (data, and the names that renames gave) is gone, exactly as
// after a power cut. It needs root; elsewhere the test is skipped.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/types.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zorvo::testing {

// Set in the copy of a test that runs on the disk that loses power: the disk's folder, and a
// folder outside it, which the cut leaves alone, for what the copy tells the test that started it.
inline constexpr const char* kPowerCutDiskFolder = "ZORVO_POWER_CUT_DISK";
inline constexpr const char* kPowerCutNotesFolder = "ZORVO_POWER_CUT_NOTES";

struct PowerCutFolders {
    std::filesystem::path disk;
    std::filesystem::path notes;
};

// A disk that loses power: the running test runs again in a copy of this binary, inside a mount
// namespace of its own where a fresh ext4 file system in a loop file is mounted. In that copy this
// returns its folders; the copy does its work on the disk and ends it with cut_power. In the test
// that started it, it waits for the copy, fails when the copy failed, mounts the disk again (which
// replays what its journal committed), copies all it holds into `after`, and returns nothing; the
// test then looks at `after` and at `notes`. Skipped where the test is not root or no loop device
// can be had.
inline std::optional<PowerCutFolders> on_disk_that_loses_power(const std::filesystem::path& after,
                                                               const std::filesystem::path& notes) {
    const char* disk = std::getenv(kPowerCutDiskFolder);
    const char* told = std::getenv(kPowerCutNotesFolder);
    if (disk != nullptr && told != nullptr) return PowerCutFolders{disk, told};
    if (::geteuid() != 0) {
        [] { GTEST_SKIP() << "a power cut needs root, for a loop device and a mount"; }();
        return std::nullopt;
    }
    TempDir place;
    const std::string image = (place / "disk.img").string();
    const std::string mount_point = (place / "disk").string();
    std::filesystem::create_directories(mount_point);
    int code = -1;
    std::string made = run_output("truncate -s 256M " + shell_quoted(image) + " && mkfs.ext4 -q " +
                                      shell_quoted(image) + " 2>&1",
                                  &code);
    if (code != 0) {
        [&] { GTEST_SKIP() << "no ext4 file system can be made here: " << made; }();
        return std::nullopt;
    }
    // The namespace, and the mount with it, ends with the shell or the program it became.
    const std::string mounted_then = "unshare --mount sh -c 'mount -o loop \"$0\" \"$1\" && ";
    std::string tried = run_output(
        mounted_then + "true' " + shell_quoted(image) + " " + shell_quoted(mount_point) + " 2>&1",
        &code);
    if (code != 0) {
        [&] { GTEST_SKIP() << "no loop device can be mounted here: " << tried; }();
        return std::nullopt;
    }

    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string test = std::string(info->test_suite_name()) + "." + info->name();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string out = run_output(
        std::string(kPowerCutDiskFolder) + "=" + shell_quoted(mount_point) + " " +
            kPowerCutNotesFolder + "=" + shell_quoted(notes.string()) + " " + mounted_then +
            "shift && exec \"$@\"' " + shell_quoted(image) + " " + shell_quoted(mount_point) + " " +
            shell_quoted(self) + " --gtest_filter=" + shell_quoted(test) + " 2>&1",
        &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("[       OK ] " + test), std::string::npos) << out;
    if (code != 0) return std::nullopt;

    // The loop device is let go once the last of the copy's files is closed.
    const bool released =
        wait_until([&] { return run_output("losetup -j " + shell_quoted(image)).empty(); },
                   std::chrono::seconds(30), std::chrono::milliseconds(50));
    EXPECT_TRUE(released) << "the disk is still in use after the copy ended";
    if (!released) return std::nullopt;
    std::string copied = run_output(
        mounted_then + "cp -a \"$1\"/. \"$2\"/; copied=$?; umount \"$1\"; exit $copied' " +
            shell_quoted(image) + " " + shell_quoted(mount_point) + " " +
            shell_quoted(after.string()) + " 2>&1",
        &code);
    EXPECT_EQ(code, 0) << "the disk could not be read after the cut: " << copied;
    return std::nullopt;
}

// The cut, at the end of the copy's work. It comes a few seconds after what the program said, as a
// real one would: by then the journal has committed what it held, which it does on its own every
// five seconds and a synced file of the cut's own makes it do now; the writeback of data nobody
// synced, which waits half a minute, has not come. Then the file system stops without flushing
// its journal, as the power going does.
inline void cut_power(const std::filesystem::path& disk) {
    int commit =
        ::open((disk / ".journal-commit").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(commit, 0);
    EXPECT_EQ(::write(commit, "c", 1), 1);
    EXPECT_EQ(::fsync(commit), 0);
    ::close(commit);
    // EXT4_IOC_SHUTDOWN with EXT4_GOING_FLAGS_NOLOGFLUSH, which not every linux/ext4.h defines.
    constexpr unsigned long kShutdown = _IOR('X', 125, __u32);
    __u32 no_log_flush = 2;
    int root = ::open(disk.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    EXPECT_EQ(::ioctl(root, kShutdown, &no_log_flush), 0) << std::strerror(errno);
    ::close(root);
}

}  // namespace zorvo::testing
