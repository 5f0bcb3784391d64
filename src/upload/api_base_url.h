#pragma once

#include <string>

namespace zorvo {

// The upload API's origin, fixed when the program is built (CMake cache variable
// ZORVO_API_BASE_URL); a local simulator's http://127.0.0.1 address in the build of scripts/run.
std::string api_base_url();

}  // namespace zorvo
