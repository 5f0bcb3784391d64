#include "upload/tavix_services.h"

#include "platform/linux/secret_service_store.h"
#include "upload/api_base_url.h"
#include "upload/api_http_options.h"
#include "upload/api_session.h"

namespace zorvo {

TavixServices::TavixServices(std::function<Result<std::filesystem::path>()> local_data_folder)
    : http(api_http_options()),
      secrets(make_secret_store(std::move(local_data_folder))),
      keys(*secrets),
      context{api_base_url(), http, keys, {}} {}

void restore_api_session(AppHandle& app) {
    start_restoring_saved_session(app);
}

}  // namespace zorvo
