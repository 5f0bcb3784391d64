#pragma once

#include <memory>

#include "http/curl_http_client.h"
#include "upload/secret_box.h"
#include "upload/tavix_context.h"
#include "upload/upload_job.h"

namespace zorvo {

struct AppHandle;

// The upload client as the program runs it: libcurl, the secret store start-up gives (the desktop
// keyring with a private-file fallback), the built-in API address, and the real upload jobs. Lives
// as long as the process; start-up points AppHandle::tavix at `context` and AppHandle::uploads at
// `uploads`.
struct TavixServices {
    explicit TavixServices(std::unique_ptr<SecretStore> secret_store);

    CurlHttpClientFactory http;
    std::unique_ptr<SecretStore> secrets;
    KeyProtector keys;
    TavixContext context;
    TavixUploadService uploads;
};

// The first step of start-up: reads the saved key and installs its session off the main thread
// (the keyring may be asked); no request is made.
void restore_api_session(AppHandle& app);

}  // namespace zorvo
