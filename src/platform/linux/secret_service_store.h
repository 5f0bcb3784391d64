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

// The Secret Service where one answers; else, or when it refuses to store (no keyring daemon, a
// locked keyring that would need a prompt), the private file `wrap-key` in `fallback_folder`, with
// one line on stderr that says so. A key stored in either place is found again.
std::unique_ptr<SecretStore> make_secret_store(
    std::function<Result<std::filesystem::path>()> fallback_folder);

}  // namespace zorvo
