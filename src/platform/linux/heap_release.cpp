/*
 * Fixes the C library's mapping threshold for this process through mallopt, and for the processes
 * it starts through GLIBC_TUNABLES.
 */
#include "platform/linux/heap_release.h"

#include <malloc.h>

#include <cstdlib>

namespace zorvo {

namespace {

constexpr std::string_view kThresholdTunable = "glibc.malloc.mmap_threshold";

}  // namespace

std::string tunables_with_mapping_threshold(std::string_view current) {
    size_t at = 0;
    // Walks the colon-separated entries; `<=` also visits the empty last entry. A value that
    // already names the threshold is returned unchanged.
    while (at <= current.size()) {
        size_t end = current.find(':', at);
        if (end == std::string_view::npos) end = current.size();
        std::string_view entry = current.substr(at, end - at);
        if (entry.substr(0, entry.find('=')) == kThresholdTunable) return std::string(current);
        at = end + 1;
    }
    std::string out(current);
    // E.g. "a=1" becomes "a=1:glibc.malloc.mmap_threshold=1048576"; an empty value gets no leading
    // colon.
    if (!out.empty()) out += ':';
    out += std::string(kThresholdTunable) + "=" + std::to_string(kOwnMappingFrom);
    return out;
}

void return_large_blocks_at_once() {
    // Setting the threshold also keeps the C library from moving it later.
    mallopt(M_MMAP_THRESHOLD, int(kOwnMappingFrom));
    const char* current = std::getenv("GLIBC_TUNABLES");
    std::string tunables = tunables_with_mapping_threshold(current == nullptr ? "" : current);
    setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
}

}  // namespace zorvo
