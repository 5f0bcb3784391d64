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

// What a release signature covers: "zorvo-update-v1", a NUL, the release's version exactly as the
// manifest gives it, a NUL, and the SHA-512 of the package bytes. The version is signed with the
// package so that an older, genuinely signed package never passes for a newer release.
std::string signed_update_message(std::string_view version, std::string_view package);

// Checks a release signature over `version` and exactly `package`. The signature is base64 of a
// text whose first line is a comment and whose second line is base64 of "Ed", the 8-byte key id
// and the 64-byte Ed25519 signature of signed_update_message(version, package).
Status verify_update_signature(const UpdatePublicKey& key, std::string_view signature,
                               std::string_view version, std::string_view package);

std::string base64_encode(std::string_view bytes);
Result<std::string> base64_decode(std::string_view text);

}  // namespace zorvo
