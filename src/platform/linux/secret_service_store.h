#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "platform/secret_store.h"

namespace zorvo {

// How long one keyring call may take. A keyring that asks for a password in a dialog would
// otherwise hold its caller until someone answers it.
inline constexpr std::chrono::milliseconds kKeyringTimeLimit{5000};

// The wrapping key as a Secret Service item (the desktop keyring), found by its attributes. Each
// call answers within the time limit (a prompt it opened is dismissed); once one has run out, the
// keyring is not asked again in this run. The calls block: never make them on the main thread.
class SecretServiceStore final : public SecretStore {
  public:
    explicit SecretServiceStore(std::chrono::milliseconds time_limit = kKeyringTimeLimit)
        : time_limit_(time_limit) {}
    Result<std::optional<std::string>> load_wrap_key() override;
    Status store_wrap_key(std::string_view key) override;

  private:
    // Marks the keyring as not answering for the rest of the run, with one log line.
    AppError give_up();

    std::chrono::milliseconds time_limit_;
    std::atomic<bool> gave_up_{false};
};

// The Secret Service where one answers in time; else, or when it refuses to store (no keyring
// daemon, a locked keyring that would need a prompt), the fallback store (the program gives a
// private file), with one line on stderr that says so. A key stored in either place is found
// again, and a key file sealed under either one opens.
std::unique_ptr<SecretStore> make_secret_store(
    std::unique_ptr<SecretStore> fallback,
    std::chrono::milliseconds keyring_time_limit = kKeyringTimeLimit);

}  // namespace zorvo
