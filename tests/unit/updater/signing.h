#pragma once

// A publisher's key pair made at test time, signing in the release format.
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "updater/update_signature.h"

namespace zorvo::testing {

class TestSigner {
  public:
    explicit TestSigner(std::string key_id = "ZORVOKEY") : key_id_(std::move(key_id)) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY* key = nullptr;
        EVP_PKEY_keygen(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
        key_.reset(key);
    }

    // The configured form: base64 of the comment line and the key line.
    std::string public_key_text() const {
        unsigned char raw[32];
        size_t len = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_.get(), raw, &len);
        std::string payload = "Ed" + key_id_ + std::string(reinterpret_cast<char*>(raw), len);
        static const char* digits = "0123456789ABCDEF";
        std::string hex;
        for (unsigned char c : key_id_) hex += {digits[c >> 4], digits[c & 15]};
        return base64_encode("untrusted comment: zorvo update key id: " + hex + "\n" +
                             base64_encode(payload) + "\n");
    }

    // A release as the publisher signs it: its version with its package.
    std::string sign_release(const std::string& version, const std::string& package) const {
        return sign(signed_update_message(version, package));
    }

    // A signature over exactly `bytes`, in the release format.
    std::string sign(const std::string& bytes) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
        unsigned char sig[64];
        size_t len = sizeof sig;
        EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size());
        std::string payload = "Ed" + key_id_ + std::string(reinterpret_cast<char*>(sig), len);
        return base64_encode("untrusted comment: signature from zorvo secret key\n" +
                             base64_encode(payload) + "\n");
    }

  private:
    std::string key_id_;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
};

}  // namespace zorvo::testing
