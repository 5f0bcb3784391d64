/*
 * Builds the process's upload client from libcurl options, the given secret store and the built-in
 * API address.
 */
#include "upload/tavix_services.h"

#include "upload/api_base_url.h"
#include "upload/api_http_options.h"
#include "upload/api_session.h"

namespace zorvo {

// Members initialize in declaration order, which this depends on: keys reads *secrets, and context
// is built from http and keys.
TavixServices::TavixServices(std::unique_ptr<SecretStore> secret_store)
    : http(api_http_options()),
      secrets(std::move(secret_store)),
      keys(*secrets),
      context{api_base_url(), http, keys, {}} {}

void restore_api_session(AppHandle& app) {
    start_restoring_saved_session(app);
}

}  // namespace zorvo
