#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace zorvo {

inline constexpr size_t kWrapKeySize = 32;

// Where the key file's wrapping key lives: the desktop's Secret Service, a private file, or
// memory in tests.
class SecretStore {
  public:
    virtual ~SecretStore() = default;
    // The stored wrapping key, or nothing when none was stored yet.
    virtual Result<std::optional<std::string>> load_wrap_key() = 0;
    virtual Status store_wrap_key(std::string_view key) = 0;
    // Every stored wrapping key that may have sealed a key file, the one load_wrap_key answers
    // first.
    virtual std::vector<std::string> load_wrap_keys() {
        auto stored = load_wrap_key();
        if (!stored || !*stored) return {};
        return {std::move(**stored)};
    }
};

}  // namespace zorvo
