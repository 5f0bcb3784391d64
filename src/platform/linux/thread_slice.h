#pragma once

#include <chrono>

namespace zorvo {

// Asks the scheduler to serve the calling thread in slices of `slice` (a custom EEVDF slice,
// Linux 6.12 on) and keeps its policy and nice value. A thread that runs briefly after each
// wake-up then gets an earlier deadline and pre-empts threads running out longer slices, instead
// of waiting for them. Needs no privilege; false where the kernel does not offer it (the thread
// keeps the default slice).
bool shorten_calling_thread_slice(std::chrono::nanoseconds slice);

}  // namespace zorvo
