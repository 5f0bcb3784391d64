#include "platform/linux/heap_release.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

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

// A picture freed on a worker thread goes back to the system at once, also after a larger block
// was freed, which would otherwise have raised the C library's threshold above a picture's size
// and left the picture in the worker's heap.
TEST(HeapRelease, AFreedPictureGoesBackToTheSystemAfterLargerBlocksWereFreed) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed blocks in its own quarantine";
#endif
    return_large_blocks_at_once();
    use_and_free(size_t(16) << 20);
    const size_t picture = size_t(1920) * 1080 * 4;
    size_t before = resident_bytes();
    std::thread([&] { use_and_free(picture); }).join();
    size_t after = resident_bytes();
    EXPECT_LT(after, before + picture / 4) << "kept " << (after - before) << " bytes";
}

}  // namespace
}  // namespace zorvo
