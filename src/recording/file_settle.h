#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "core/result.h"

namespace zorvo {

// How an encoder's file is waited for once its session stopped.
struct SettleTimings {
    std::chrono::milliseconds first_wait{200};
    std::chrono::milliseconds poll{100};
    // Both waits together, counted from before the first wait.
    std::chrono::milliseconds limit{10000};
    // Equal size readings (of at least 1024 bytes) that make the file settled.
    int equal_reads = 6;
};

// The texts of the two timeouts; "{size}" and "{path}" are filled in.
struct SettleMessages {
    std::string not_finished;
    std::string not_released;
};

// Waits until the file's size has stayed the same (and at least 1024 bytes) for the configured
// number of readings, then until it can be opened for reading. A `wanted` that turns false ends
// the wait early with the not-finished error: nobody needs the file any more.
Status wait_for_encoded_file(const std::filesystem::path& path, const SettleTimings& timings,
                             const SettleMessages& messages,
                             const std::function<bool()>& wanted = {});

}  // namespace zorvo
