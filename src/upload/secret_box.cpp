/*
 * Seals secrets with AES-256-GCM under a wrapping key kept in a SecretStore. A sealed value is the
 * magic, a random nonce, the ciphertext and the tag. KeyProtector::protect loads the wrapping key,
 * or makes and stores one when the store has none, then seals with it. unprotect tries each key
 * the store returns through load_wrap_keys until one opens the data. MemorySecretStore keeps the
 * key in memory under a mutex. FileSecretStore keeps it in a file inside a folder it asks for on
 * each call.
 */
#include "upload/secret_box.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <memory>

#include "core/atomic_file.h"

namespace zorvo {

namespace {

// A sealed value is 4 + 12 + n + 16 bytes for an n-byte secret, so a 32-byte secret seals to 64
// bytes.
constexpr std::string_view kMagic = "ZVK1";
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// OpenSSL takes unsigned bytes; this only reinterprets the same memory.
const unsigned char* bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

Result<std::string> random_bytes(size_t count) {
    std::string out(count, '\0');
    // RAND_bytes returns 1 on success; any other value is treated as a failure.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
        return AppError::io("could not get random bytes");
    }
    return out;
}

}  // namespace

Result<std::optional<std::string>> MemorySecretStore::load_wrap_key() {
    std::lock_guard lock(mutex_);
    return key_;
}

Status MemorySecretStore::store_wrap_key(std::string_view key) {
    std::lock_guard lock(mutex_);
    key_ = std::string(key);
    return {};
}

Result<std::optional<std::string>> FileSecretStore::load_wrap_key() {
    auto folder = folder_();
    if (!folder) return folder.error();
    auto content = read_file(*folder / "wrap-key");
    // A read failure means "no key yet" only when the file is surely absent; any other failure,
    // including an error from exists(), is returned.
    if (!content) {
        std::error_code ec;
        if (!std::filesystem::exists(*folder / "wrap-key", ec) && !ec) {
            return std::optional<std::string>();
        }
        return content.error();
    }
    // A file of the wrong size reads as no key, so protect then makes a fresh key and stores it
    // over that file.
    if (content->size() != kWrapKeySize) return std::optional<std::string>();
    return std::optional<std::string>(std::move(*content));
}

Status FileSecretStore::store_wrap_key(std::string_view key) {
    auto folder = folder_();
    if (!folder) return folder.error();
    ::chmod(folder->c_str(), 0700);
    return write_file_atomically(*folder / "wrap-key", key, 0600);
}

Result<std::string> seal_secret(std::string_view wrap_key, std::string_view plain) {
    if (wrap_key.size() != kWrapKeySize) return AppError::io("wrapping key has the wrong size");
    auto nonce = random_bytes(kNonceSize);
    if (!nonce) return nonce.error();
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // GCM produces exactly as many ciphertext bytes as plain bytes, so the buffer is sized up
    // front and the final step writes nothing.
    std::string cipher(plain.size(), '\0');
    std::string tag(kTagSize, '\0');
    int length = 0;
    // The nonce length is set before the key and nonce are given, and the && chain stops at the
    // first call that fails.
    bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(wrap_key), bytes(*nonce)) == 1 &&
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &length,
                          bytes(plain), static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), nullptr, &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) == 1;
    if (!ok) return AppError::io("could not protect the key");
    return std::string(kMagic) + *nonce + cipher + tag;
}

bool is_sealed_secret(std::string_view bytes) {
    // Only the length and the prefix are checked. An empty secret still seals to the 32-byte
    // minimum.
    return bytes.size() >= kMagic.size() + kNonceSize + kTagSize &&
           bytes.substr(0, kMagic.size()) == kMagic;
}

std::optional<std::string> open_secret(std::string_view wrap_key, std::string_view sealed) {
    if (wrap_key.size() != kWrapKeySize) return std::nullopt;
    if (!is_sealed_secret(sealed)) return std::nullopt;
    std::string_view nonce = sealed.substr(kMagic.size(), kNonceSize);
    std::string_view cipher = sealed.substr(kMagic.size() + kNonceSize,
                                            sealed.size() - kMagic.size() - kNonceSize - kTagSize);
    // Copied into a string because the tag control call takes a non-const pointer.
    std::string tag(sealed.substr(sealed.size() - kTagSize));
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string plain(cipher.size(), '\0');
    int length = 0;
    // The tag is set before the final step, which fails when the tag does not match; a wrong key
    // or changed bytes then give nullopt.
    bool ok = ctx &&
              EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(wrap_key), bytes(nonce)) == 1 &&
              EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                                bytes(cipher), static_cast<int>(cipher.size())) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), nullptr, &length) == 1;
    if (!ok) return std::nullopt;
    return plain;
}

Result<std::string> KeyProtector::protect(std::string_view key) {
    // Held across the load and the store, so two first uses cannot each create and save a
    // different key.
    std::lock_guard lock(mutex_);
    auto stored = store_.load_wrap_key();
    if (!stored) return stored.error();
    std::string wrap_key;
    if (*stored) {
        wrap_key = **stored;
    } else {
        auto fresh = random_bytes(kWrapKeySize);
        if (!fresh) return fresh.error();
        // The new key is stored before anything is sealed with it; if storing fails, nothing is
        // sealed.
        if (auto saved = store_.store_wrap_key(*fresh); !saved) return saved.error();
        wrap_key = std::move(*fresh);
    }
    return seal_secret(wrap_key, key);
}

std::optional<std::string> KeyProtector::unprotect(std::string_view data) {
    // Data of the wrong shape is refused before the lock is taken or the store is asked.
    if (!is_sealed_secret(data)) return std::nullopt;
    std::lock_guard lock(mutex_);
    // The first key that opens the data wins; when none does, the result is nothing.
    for (const std::string& wrap_key : store_.load_wrap_keys()) {
        if (auto opened = open_secret(wrap_key, data)) return opened;
    }
    return std::nullopt;
}

}  // namespace zorvo
