#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace zorvo {

// The publisher's Ed25519 public key. It is configured as base64 of a two-line text: a comment
// line naming the key, then base64 of "Ed", the 8-byte key id and the 32-byte key.
struct UpdatePublicKey {
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 32> key{};
};

Result<UpdatePublicKey> read_update_public_key(std::string_view configured);

// Checks a release signature over exactly `bytes`. The signature is base64 of a text whose first
// line is a comment and whose second line is base64 of "Ed", the 8-byte key id and the 64-byte
// Ed25519 signature of the package bytes.
Status verify_update_signature(const UpdatePublicKey& key, std::string_view signature,
                               std::string_view bytes);

std::string base64_encode(std::string_view bytes);
Result<std::string> base64_decode(std::string_view text);

}  // namespace zorvo
