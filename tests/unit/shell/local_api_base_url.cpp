// The upload API at the address in ZORVO_LOCAL_API_URL (the local Tavix simulator), for the
// programs built for the tests, so that they can run signed in; without it, the address the
// program was built with.
#include <cstdlib>
#include <string>

#include "upload/api_base_url.h"

namespace zorvo {

// Linked ahead of the upload configuration library, this definition stands in for the address
// built into the program, and the library's is never pulled in.
std::string api_base_url() {
    const char* url = std::getenv("ZORVO_LOCAL_API_URL");
    return url != nullptr ? url : ZORVO_API_BASE_URL;
}

}  // namespace zorvo
