#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/secret_store.h"

namespace zorvo {

class MemorySecretStore final : public SecretStore {
  public:
    Result<std::optional<std::string>> load_wrap_key() override;
    Status store_wrap_key(std::string_view key) override;

  private:
    std::mutex mutex_;
    std::optional<std::string> key_;
};

// The wrapping key in a 0600 file (folder 0700), for desktops without a Secret Service. The
// folder is asked for on each use, so it is created only when needed.
class FileSecretStore final : public SecretStore {
  public:
    explicit FileSecretStore(std::function<Result<std::filesystem::path>()> folder)
        : folder_(std::move(folder)) {}
    Result<std::optional<std::string>> load_wrap_key() override;
    Status store_wrap_key(std::string_view key) override;

  private:
    std::function<Result<std::filesystem::path>()> folder_;
};

// AES-256-GCM: "ZVK1", a 12-byte random nonce, the ciphertext, the 16-byte tag.
Result<std::string> seal_secret(std::string_view wrap_key, std::string_view plain);
// The plain text, or nothing when the data is not ours or was sealed under another key.
std::optional<std::string> open_secret(std::string_view wrap_key, std::string_view sealed);
// True when the bytes have the form seal_secret gives (whatever key sealed them).
bool is_sealed_secret(std::string_view bytes);

// Protects the API key for the key file with the store's wrapping key, making one on first use.
// Both calls may ask the desktop keyring and wait for it: never make them on the main thread.
class KeyProtector {
  public:
    explicit KeyProtector(SecretStore& store) : store_(store) {}
    Result<std::string> protect(std::string_view key);
    // Nothing when the bytes are not protected data of ours.
    std::optional<std::string> unprotect(std::string_view bytes);
    // Held while the key file is replaced, so that protecting a plain file later never writes
    // over a key saved meanwhile.
    std::mutex& key_file_lock() { return key_file_mutex_; }

  private:
    std::mutex mutex_;
    std::mutex key_file_mutex_;
    SecretStore& store_;
};

}  // namespace zorvo
