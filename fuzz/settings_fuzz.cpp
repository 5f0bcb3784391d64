// The settings reader on any bytes; what it accepts, both written forms give back unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/settings_json.h"
#include "fuzz_check.h"

// Text the reader refuses is skipped; only accepted settings are checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto settings = zorvo::settings_from_text(text);
    if (!settings) return 0;

    // The pretty form must be a fixed point: reading it gives equal settings, and writing those
    // again gives the same bytes.
    std::string pretty = zorvo::settings_to_pretty_text(*settings);
    auto from_pretty = zorvo::settings_from_text(pretty);
    FUZZ_CHECK(from_pretty.ok());
    FUZZ_CHECK(*from_pretty == *settings);
    FUZZ_CHECK(zorvo::settings_to_pretty_text(*from_pretty) == pretty);

    // The compact form is checked only for giving back equal settings, not for identical bytes.
    auto from_compact = zorvo::settings_from_text(zorvo::settings_to_compact_text(*settings));
    FUZZ_CHECK(from_compact.ok());
    FUZZ_CHECK(*from_compact == *settings);
    return 0;
}
