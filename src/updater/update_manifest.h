#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace zorvo {

// One release as the manifest "/update.json" describes it for this platform:
// {"version", "notes", "pub_date", "platforms": {"linux-x86_64": {"url", "signature"}}}.
struct UpdateRelease {
    std::string version;
    std::string notes;
    std::string date;
    std::string url;
    std::string signature;
    std::string raw_json;
};

// The platform key of this build, for example "linux-x86_64".
std::string update_platform_key();

// Reads the manifest for `platform`. A manifest without an entry for it answers an empty url.
Result<UpdateRelease> read_update_manifest(std::string_view body, std::string_view platform);

}  // namespace zorvo
