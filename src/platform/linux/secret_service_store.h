#pragma once

#include <memory>

#include "upload/secret_box.h"

namespace zorvo {

// The wrapping key as a Secret Service item (the desktop keyring), found by its attributes.
class SecretServiceStore final : public SecretStore {
  public:
    Result<std::optional<std::string>> load_wrap_key() override;
    Status store_wrap_key(std::string_view key) override;
};

// True when a Secret Service answers on the session bus.
bool secret_service_available();

// The Secret Service when one answers; else the private file `wrap-key` under `fallback_folder`,
// with one line on stderr that says so.
std::unique_ptr<SecretStore> make_secret_store(
    std::function<Result<std::filesystem::path>()> fallback_folder);

}  // namespace zorvo
