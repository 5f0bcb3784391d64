#include "platform/linux/heap_release.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zorvo {
namespace {

size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    size_t total = 0, resident = 0;
    statm >> total >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

// Allocates, touches and frees a block; the compiler may not leave any of it out.
void use_and_free(size_t bytes) {
    auto* block = static_cast<unsigned char*>(std::malloc(bytes));
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, bytes);
    asm volatile("" : : "r"(block) : "memory");
    std::free(block);
}

// Frees a block larger than a picture, then a picture on a worker thread; false when the picture
// stayed in the worker's heap.
void expect_freed_picture_returned() {
    use_and_free(size_t(16) << 20);
    const size_t picture = size_t(1920) * 1080 * 4;
    size_t before = resident_bytes();
    std::thread([&] { use_and_free(picture); }).join();
    size_t after = resident_bytes();
    EXPECT_LT(after, before + picture / 4) << "kept " << (after - before) << " bytes";
}

constexpr const char* kChildMarker = "ZORVO_HEAP_RELEASE_CHILD";

// A picture freed on a worker thread goes back to the system at once, also after a larger block
// was freed, which would otherwise have raised the C library's threshold above a picture's size
// and left the picture in the worker's heap.
TEST(HeapRelease, AFreedPictureGoesBackToTheSystemAfterLargerBlocksWereFreed) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed blocks in its own quarantine";
#endif
    return_large_blocks_at_once();
    expect_freed_picture_returned();
}

// The same in a process started afterwards, as the web views' processes are, which never calls
// it: it inherits the threshold.
TEST(HeapRelease, AProcessStartedAfterwardsReturnsAFreedPictureToo) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed blocks in its own quarantine";
#endif
    return_large_blocks_at_once();
    std::string filter = "--gtest_filter=HeapRelease.InAChildProcess";
    std::vector<char*> argv = {const_cast<char*>("/proc/self/exe"), filter.data(), nullptr};
    std::vector<std::string> env_text = {std::string(kChildMarker) + "=1"};
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    std::vector<char*> env;
    for (auto& text : env_text) env.push_back(text.data());
    env.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), env.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child kept the picture";
}

TEST(HeapRelease, InAChildProcess) {
    if (std::getenv(kChildMarker) == nullptr) GTEST_SKIP() << "runs as the child of the test above";
    expect_freed_picture_returned();
}

TEST(HeapRelease, TunablesGetTheThresholdOnce) {
    const std::string threshold = "glibc.malloc.mmap_threshold=" + std::to_string(kOwnMappingFrom);
    struct Case {
        std::string current, expected;
    };
    const Case cases[] = {
        {"", threshold},
        {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:" + threshold},
        {"glibc.malloc.mmap_threshold=65536", "glibc.malloc.mmap_threshold=65536"},
        {"glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=65536",
         "glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=65536"},
        {"glibc.malloc.mmap_threshold_x=1", "glibc.malloc.mmap_threshold_x=1:" + threshold},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tunables_with_mapping_threshold(c.current), c.expected) << c.current;
    }
}

}  // namespace
}  // namespace zorvo
