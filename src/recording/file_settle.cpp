/*
 * Polls an encoder's output file in two phases: first until its size holds steady, then until it
 * can be opened. Both phases share one time limit and an optional wanted check.
 */
#include "recording/file_settle.h"

#include <cstdio>
#include <system_error>
#include <thread>

namespace zorvo {
namespace fs = std::filesystem;

namespace {

// Replaces only the first occurrence of the key; text without it comes back unchanged.
std::string fill(std::string text, const std::string& key, const std::string& value) {
    auto at = text.find(key);
    if (at != std::string::npos) text.replace(at, key.size(), value);
    return text;
}

}  // namespace

Status wait_for_encoded_file(const fs::path& path, const SettleTimings& timings,
                             const SettleMessages& messages, const std::function<bool()>& wanted) {
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    auto given_up = [&] { return clock::now() - start > timings.limit || (wanted && !wanted()); };
    std::this_thread::sleep_for(timings.first_wait);
    uintmax_t last = 0;
    int count = 0;
    for (;;) {
        std::error_code ec;
        if (given_up()) {
            uintmax_t size = fs::file_size(path, ec);
            if (ec) size = 0;
            return AppError::message(
                fill(fill(messages.not_finished, "{size}", std::to_string(size)), "{path}",
                     path.string()));
        }
        uintmax_t size = fs::file_size(path, ec);
        if (ec || size == 0) {
            count = 0;
        } else {
            // With equal_reads 6, sizes 4096, 8192, 8192 reset the count to 1 on each change. Six
            // equal readings of at least 1024 bytes end the phase, and a missing or empty file
            // resets the count to 0.
            count = size == last ? count + 1 : 1;
            last = size;
            if (size >= 1024 && count >= timings.equal_reads) break;
        }
        std::this_thread::sleep_for(timings.poll);
    }
    for (;;) {
        if (given_up()) {
            return AppError::message(fill(messages.not_released, "{path}", path.string()));
        }
        // A successful open for reading is taken as the encoder having released the file.
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fclose(f);
            return {};
        }
        std::this_thread::sleep_for(timings.poll);
    }
}

}  // namespace zorvo
