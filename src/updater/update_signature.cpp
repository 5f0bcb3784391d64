/*
 * Decodes the configured Ed25519 public key and release signatures, and checks a signature with
 * OpenSSL. Both key and signature are base64 of a two-line text whose second line is base64 again,
 * and second_line_payload peels both layers. Verification matches the key ids first. It then
 * rebuilds signed_update_message from the version and package and checks the 64 signature bytes
 * against it.
 */
#include "updater/update_signature.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <memory>

namespace zorvo {

namespace {

AppError refuse(std::string text) {
    return AppError::message(std::move(text));
}

// Strips only space, tab, CR and LF from both ends, so a key pasted with a trailing newline still
// decodes.
std::string trim(std::string_view s) {
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\n' || s.front() == '\r' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
        s.remove_suffix(1);
    return std::string(s);
}

// The base64 payload on the second line of a two-line key or signature text.
Result<std::string> second_line_payload(std::string_view wrapped, std::string_view what) {
    // The inner payload is the line after the first newline, up to the next newline or the end.
    // This skips the comment line and ignores any later lines.
    auto text = base64_decode(trim(wrapped));
    if (!text) return refuse(std::string(what) + " is not valid base64");
    auto newline = text->find('\n');
    if (newline == std::string::npos) return refuse(std::string(what) + " has no key line");
    auto rest = std::string_view(*text).substr(newline + 1);
    auto end = rest.find('\n');
    auto payload = base64_decode(trim(rest.substr(0, end)));
    if (!payload) return refuse(std::string(what) + " line is not valid base64");
    return payload;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    // Every 3 input bytes become 4 characters, rounded up: 5 bytes need 8.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

Result<std::string> base64_decode(std::string_view text) {
    // Only whole 4-character groups are accepted, and an empty text is refused.
    if (text.empty() || text.size() % 4 != 0) return refuse("invalid base64 length");
    std::string out(3 * text.size() / 4, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) return refuse("invalid base64");
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t pad = (text.back() == '=') + (text.size() > 1 && text[text.size() - 2] == '=');
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

Result<UpdatePublicKey> read_update_public_key(std::string_view configured) {
    auto payload = second_line_payload(configured, "the update public key");
    if (!payload) return payload.error();
    // The payload must be exactly 42 bytes: the "Ed" tag, the 8-byte key id at offset 2 and the
    // 32-byte key at offset 10.
    if (payload->size() != 42 || payload->compare(0, 2, "Ed") != 0) {
        return refuse("the update public key is not an Ed25519 key");
    }
    UpdatePublicKey key;
    std::copy_n(payload->begin() + 2, 8, key.key_id.begin());
    std::copy_n(payload->begin() + 10, 32, key.key.begin());
    return key;
}

// The version sits between two NULs and the digest has a fixed 64-byte length, so the message
// splits into its parts one way only.
std::string signed_update_message(std::string_view version, std::string_view package) {
    unsigned char digest[SHA512_DIGEST_LENGTH];
    SHA512(reinterpret_cast<const unsigned char*>(package.data()), package.size(), digest);
    std::string message("zorvo-update-v1");
    message += '\0';
    message += version;
    message += '\0';
    message.append(reinterpret_cast<const char*>(digest), sizeof digest);
    return message;
}

Status verify_update_signature(const UpdatePublicKey& key, std::string_view signature,
                               std::string_view version, std::string_view package) {
    // A NUL would let one version's message read as another's.
    if (version.empty() || version.find('\0') != std::string_view::npos) {
        return refuse("the update's version cannot be signed");
    }
    auto payload = second_line_payload(signature, "the update signature");
    if (!payload) return payload.error();
    // The payload must be exactly 74 bytes: "Ed", the 8-byte key id at offset 2 and the 64-byte
    // signature at offset 10.
    if (payload->size() != 74 || payload->compare(0, 2, "Ed") != 0) {
        return refuse("the update signature is not an Ed25519 signature");
    }
    // This only gives a clearer refusal for a signature made with another key; the Ed25519 check
    // below is what proves the signature.
    if (!std::equal(key.key_id.begin(), key.key_id.end(), payload->begin() + 2)) {
        return refuse("the update was signed with another key");
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()),
        &EVP_PKEY_free);
    if (!pkey) return refuse("the update public key cannot be used");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 runs in one-shot mode: no digest is given to init, and EVP_DigestVerify takes the
    // whole message at once.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        return refuse("the update signature cannot be checked");
    }
    const auto* sig = reinterpret_cast<const unsigned char*>(payload->data() + 10);
    const std::string message = signed_update_message(version, package);
    int ok = EVP_DigestVerify(
        ctx.get(), sig, 64, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    // EVP_DigestVerify returns 1 only for a valid signature; 0 and negative errors are both
    // refused.
    if (ok != 1) return refuse("the update's signature does not match its version and contents");
    return {};
}

}  // namespace zorvo
