// The UTF-8 check against a decoder written from the table of well-formed byte sequences, and
// the lossy conversion of answers, which must always give well-formed text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/utf8.h"
#include "fuzz_check.h"
#include "upload/api_request.h"

namespace {

// Length of the well-formed sequence at text[i] by the Unicode table (3-7), or 0.
size_t reference_length(std::string_view text, size_t i) {
    auto at = [&](size_t k) -> int {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : -1;
    };
    auto in = [](int byte, int low, int high) { return byte >= low && byte <= high; };
    int b0 = at(0);
    if (in(b0, 0x00, 0x7F)) return 1;
    if (in(b0, 0xC2, 0xDF)) return in(at(1), 0x80, 0xBF) ? 2 : 0;
    if (in(b0, 0xE0, 0xEF)) {
        int low = b0 == 0xE0 ? 0xA0 : 0x80;
        int high = b0 == 0xED ? 0x9F : 0xBF;
        return in(at(1), low, high) && in(at(2), 0x80, 0xBF) ? 3 : 0;
    }
    if (in(b0, 0xF0, 0xF4)) {
        int low = b0 == 0xF0 ? 0x90 : 0x80;
        int high = b0 == 0xF4 ? 0x8F : 0xBF;
        return in(at(1), low, high) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    bool valid = true;
    for (size_t i = 0; i < text.size();) {
        size_t expected = reference_length(text, i);
        FUZZ_CHECK(zorvo::utf8_sequence_length(text, i) == expected);
        if (expected == 0) {
            valid = false;
            ++i;
        } else {
            i += expected;
        }
    }
    FUZZ_CHECK(zorvo::is_valid_utf8(text) == valid);

    std::string lossy = zorvo::lossy_utf8(text);
    FUZZ_CHECK(zorvo::is_valid_utf8(lossy));
    if (valid) FUZZ_CHECK(lossy == text);
    return 0;
}
