#include "upload/api_base_url.h"

namespace zorvo {

std::string api_base_url() {
    return ZORVO_API_BASE_URL;
}

}  // namespace zorvo
