#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvo {

// The size from which the C library maps each block on its own and unmaps it as it is freed.
inline constexpr size_t kOwnMappingFrom = size_t(1) << 20;

// Makes every block of kOwnMappingFrom bytes or more go back to the system as soon as it is
// freed. Left to itself, the C library raises that threshold to the largest block freed so far,
// so that once one picture (8 MiB at 1080p) has been freed, later ones stay in the heap of the
// thread that freed them: every worker thread that once took a screenshot, and every thread that
// once ran an encoder, keeps a picture's worth of memory it no longer uses. The processes started
// afterwards (the web views' processes, which decode and copy every picture a page shows) inherit
// the same threshold through the environment. Call before any other thread starts.
void return_large_blocks_at_once();

// The C library's tunables with the mapping threshold fixed at kOwnMappingFrom: `current` (the
// value of GLIBC_TUNABLES, possibly empty) with the threshold added, or as it is where it already
// names one.
std::string tunables_with_mapping_threshold(std::string_view current);

}  // namespace zorvo
