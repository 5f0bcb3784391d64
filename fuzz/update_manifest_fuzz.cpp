// The update manifest on any bytes: an accepted manifest names a version, and an entry for this
// platform always carries both its address and its signature.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json.h"
#include "fuzz_check.h"
#include "updater/update_manifest.h"
#include "updater/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    for (std::string_view platform : {std::string_view("linux-x86_64"), std::string_view("")}) {
        auto release = zorvo::read_update_manifest(body, platform);
        if (!release) continue;
        FUZZ_CHECK(!release->version.empty());
        (void)zorvo::parse_version(release->version);
        if (release->url.empty()) {
            FUZZ_CHECK(release->raw_json.empty());
            continue;
        }
        FUZZ_CHECK(!release->signature.empty());
        FUZZ_CHECK(zorvo::parse_json(release->raw_json).ok());
    }
    return 0;
}
