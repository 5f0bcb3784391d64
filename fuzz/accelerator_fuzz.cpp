// The accelerator grammar on any text: an accepted shortcut reads back the same from its
// canonical text, and its labels are never empty.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "platform/accelerator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)zorvo::key_code_for_token(text);
    auto accelerator = zorvo::parse_accelerator(text);
    if (!accelerator) {
        FUZZ_CHECK(!accelerator.error().text().empty());
        return 0;
    }
    FUZZ_CHECK(!accelerator->code.empty());
    FUZZ_CHECK(accelerator->modifiers < 16);
    std::string canonical = zorvo::canonical_text(*accelerator);
    auto again = zorvo::parse_accelerator(canonical);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(*again == *accelerator);
    FUZZ_CHECK(zorvo::canonical_text(*again) == canonical);
    auto label = zorvo::display_text(*accelerator);
    FUZZ_CHECK(!label.empty());
    return 0;
}
