#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zorvo::testing {

// Set in the copy of a test that runs on the small file system: its folder.
inline constexpr const char* kSmallFileSystemFolder = "ZORVO_SMALL_FILE_SYSTEM";

// A disk that fills, without root: the running test runs again in a copy of this binary, inside a
// user and mount namespace where a tmpfs of `size` (as mount's "size=" reads it) is mounted.
// In that copy this returns the tmpfs's folder and the test does its work there; in the test that
// started it, it waits for the copy, fails when the copy failed, and returns nothing. Where the
// system makes no such namespace the test is skipped.
inline std::optional<std::filesystem::path> on_small_file_system(const std::string& size) {
    if (const char* small = std::getenv(kSmallFileSystemFolder); small != nullptr) {
        return std::filesystem::path(small);
    }
    int code = -1;
    run_output("unshare --user --map-root-user --mount true", &code);
    if (code != 0) {
        [] { GTEST_SKIP() << "this system makes no user and mount namespace"; }();
        return std::nullopt;
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string test = std::string(info->test_suite_name()) + "." + info->name();
    TempDir mount_point;
    const std::string folder = mount_point.path().string();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string out =
        run_output(std::string(kSmallFileSystemFolder) + "=" + shell_quoted(folder) +
                       " unshare --user --map-root-user --mount sh -c 'mount -t "
                       "tmpfs -o size=" +
                       size + " tmpfs \"$0\" && exec \"$@\"' " + shell_quoted(folder) + " " +
                       shell_quoted(self) + " --gtest_filter=" + shell_quoted(test) + " 2>&1",
                   &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("[       OK ] " + test), std::string::npos) << out;
    return std::nullopt;
}

// Writes into the file until the file system has no room left.
inline void fill_file_system(const std::filesystem::path& file) {
    std::ofstream out(file, std::ios::binary);
    const std::string block(4096, 'f');
    while (out.write(block.data(), std::streamsize(block.size())) && out.flush()) {
    }
}

}  // namespace zorvo::testing
