#include "platform/linux/heap_release.h"

#include <malloc.h>

namespace zorvo {

void return_large_blocks_at_once() {
    // Setting the threshold also keeps the C library from moving it later.
    mallopt(M_MMAP_THRESHOLD, int(kOwnMappingFrom));
}

}  // namespace zorvo
