// The strict JSON reader on any bytes, and both writers read back: what the reader accepts, the
// writers write as text the reader accepts again with the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json.h"
#include "core/utf8.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = zorvo::parse_json(text);
    if (!parsed) {
        FUZZ_CHECK(!parsed.error().text().empty());
        return 0;
    }
    // Accepted text is well-formed UTF-8 without a raw NUL.
    FUZZ_CHECK(zorvo::is_valid_utf8(text));
    FUZZ_CHECK(text.find('\0') == std::string_view::npos);

    // The reader keeps the last of repeated keys, so the value written has none left.
    std::string compact = zorvo::dump_compact(parsed->value);
    auto checked = zorvo::dump_compact_checked(parsed->value);
    FUZZ_CHECK(checked.ok() && *checked == compact);
    auto again = zorvo::parse_json(compact);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again->value == parsed->value);
    FUZZ_CHECK(again->duplicate_keys.empty());
    FUZZ_CHECK(zorvo::dump_compact(again->value) == compact);

    std::string pretty = zorvo::dump_pretty(parsed->value);
    auto from_pretty = zorvo::parse_json(pretty);
    FUZZ_CHECK(from_pretty.ok());
    FUZZ_CHECK(from_pretty->value == parsed->value);
    FUZZ_CHECK(zorvo::dump_pretty(from_pretty->value) == pretty);
    return 0;
}
