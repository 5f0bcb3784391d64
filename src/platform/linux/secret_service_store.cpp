#include "platform/linux/secret_service_store.h"

#include <libsecret/secret.h>

#include "core/log.h"

namespace zorvo {

namespace {

const SecretSchema* wrap_key_schema() {
    static const SecretSchema schema = {
        "app.zorvo.capture.WrapKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

constexpr const char* kPurpose = "tavix-key wrapping key";

std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 0x0F]);
    }
    return out;
}

std::optional<std::string> unhex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = digit(text[i]);
        int low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
    }
    return out;
}

AppError secret_error(GError* error) {
    std::string text = error != nullptr ? error->message : "Secret Service error";
    if (error != nullptr) g_error_free(error);
    return AppError::io("keyring: " + text);
}

}  // namespace

Result<std::optional<std::string>> SecretServiceStore::load_wrap_key() {
    GError* error = nullptr;
    gchar* stored = secret_password_lookup_sync(wrap_key_schema(), nullptr, &error, "purpose",
                                                kPurpose, nullptr);
    if (error != nullptr) return secret_error(error);
    if (stored == nullptr) return std::optional<std::string>();
    auto key = unhex(stored);
    secret_password_free(stored);
    if (!key || key->size() != kWrapKeySize) return std::optional<std::string>();
    return std::optional<std::string>(std::move(*key));
}

Status SecretServiceStore::store_wrap_key(std::string_view key) {
    GError* error = nullptr;
    std::string text = hex(key);
    gboolean stored = secret_password_store_sync(wrap_key_schema(), SECRET_COLLECTION_DEFAULT,
                                                 "Zorvo: protection of the Tavix key", text.c_str(),
                                                 nullptr, &error, "purpose", kPurpose, nullptr);
    if (error != nullptr || !stored) return secret_error(error);
    return {};
}

namespace {

class KeyringWithFileFallback final : public SecretStore {
  public:
    explicit KeyringWithFileFallback(std::function<Result<std::filesystem::path>()> folder)
        : file_(std::move(folder)) {}

    Result<std::optional<std::string>> load_wrap_key() override {
        auto stored = keyring_.load_wrap_key();
        if (stored && *stored) return stored;
        return file_.load_wrap_key();
    }

    Status store_wrap_key(std::string_view key) override {
        if (keyring_.store_wrap_key(key)) return {};
        log_line(
            "[upload] no usable Secret Service: the key file's wrapping key is kept in a private "
            "file (wrap-key) in the local data folder");
        return file_.store_wrap_key(key);
    }

  private:
    SecretServiceStore keyring_;
    FileSecretStore file_;
};

}  // namespace

std::unique_ptr<SecretStore> make_secret_store(
    std::function<Result<std::filesystem::path>()> fallback_folder) {
    return std::make_unique<KeyringWithFileFallback>(std::move(fallback_folder));
}

}  // namespace zorvo
