/*
 * Keeps the wrapping key as a hex string in the desktop keyring through libsecret's blocking
 * calls. call_within runs each call on a detached thread, so the caller waits at most the time
 * limit. The first call that runs out sets gave_up_, and from then on both calls return the
 * no-answer error at once. KeyringWithFallback puts that store in front of a fallback SecretStore:
 * loads try the keyring first, stores go to the fallback when the keyring fails, and
 * load_wrap_keys gathers the keys of both.
 */
#include "platform/linux/secret_service_store.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"

namespace zorvo {

namespace {

// Items are matched by the single string attribute "purpose"; the nullptr entry ends the attribute
// list. The schema is static, so its pointer stays valid for worker threads that outlive a
// timed-out call.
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

// Two lowercase digits per byte, high nibble first: byte 0x3F becomes "3f", so a key of n bytes is
// stored as 2n characters.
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

// The inverse of hex. An odd length, or any character outside 0-9 and a-f (upper case included),
// gives nullopt; "3f" yields the single byte 0x3F.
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

// Takes ownership of the GError and frees it; a null error gives a generic text.
AppError secret_error(GError* error) {
    std::string text = error != nullptr ? error->message : "Secret Service error";
    if (error != nullptr) g_error_free(error);
    return AppError::io("keyring: " + text);
}

AppError no_answer() {
    return AppError::io("keyring: no answer in time");
}

// Runs a keyring call on a thread of its own and waits for it at most `limit`. Past that the call
// is cancelled, which dismisses a prompt it opened, and left behind: libsecret does not always end
// a call whose prompt was dismissed, and nothing here may wait for it.
template <class T>
std::optional<T> call_within(std::chrono::milliseconds limit,
                             std::function<T(GCancellable*)> call) {
    // The caller and the worker both hold Shared through shared_ptr, so whichever finishes last
    // frees it and its cancellable. A worker that ends after the caller gave up still writes into
    // live memory.
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<T> result;
        GCancellable* cancellable = g_cancellable_new();
        ~Shared() { g_object_unref(cancellable); }
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, call = std::move(call)] {
        T value = call(shared->cancellable);
        {
            std::lock_guard lock(shared->mutex);
            shared->result = std::move(value);
        }
        shared->done.notify_all();
    }).detach();
    std::unique_lock lock(shared->mutex);
    // The predicate covers spurious wakeups and a notify sent before the wait began; true means
    // the result arrived within the limit.
    if (shared->done.wait_for(lock, limit, [&] { return shared->result.has_value(); })) {
        return std::move(shared->result);
    }
    lock.unlock();
    // The caller returns nullopt whatever the worker stores later; that late result is dropped
    // with Shared.
    g_cancellable_cancel(shared->cancellable);
    return std::nullopt;
}

}  // namespace

// Sets the flag checked at the top of both calls, so after one timeout no further keyring thread
// is started in this run.
AppError SecretServiceStore::give_up() {
    gave_up_ = true;
    log_line("[upload] the keyring did not answer within " + std::to_string(time_limit_.count()) +
             " ms; it is not asked again in this run");
    return no_answer();
}

Result<std::optional<std::string>> SecretServiceStore::load_wrap_key() {
    if (gave_up_) return no_answer();
    auto answer = call_within<Result<std::optional<std::string>>>(
        time_limit_, [](GCancellable* cancellable) -> Result<std::optional<std::string>> {
            GError* error = nullptr;
            gchar* stored = secret_password_lookup_sync(wrap_key_schema(), cancellable, &error,
                                                        "purpose", kPurpose, nullptr);
            // An error wins even if a value came back with it.
            if (error != nullptr) {
                secret_password_free(stored);
                return secret_error(error);
            }
            // No item is a success with no key, not an error.
            if (stored == nullptr) return std::optional<std::string>();
            auto key = unhex(stored);
            secret_password_free(stored);
            // A stored value that is not valid hex, or decodes to a size other than kWrapKeySize,
            // is treated as absent.
            if (!key || key->size() != kWrapKeySize) return std::optional<std::string>();
            return std::optional<std::string>(std::move(*key));
        });
    // nullopt here means the time limit ran out, not that the keyring refused.
    if (!answer) return give_up();
    return std::move(*answer);
}

Status SecretServiceStore::store_wrap_key(std::string_view key) {
    if (gave_up_) return no_answer();
    auto answer =
        call_within<Status>(time_limit_, [text = hex(key)](GCancellable* cancellable) -> Status {
            GError* error = nullptr;
            gboolean stored = secret_password_store_sync(
                wrap_key_schema(), SECRET_COLLECTION_DEFAULT, "Zorvo: protection of the Tavix key",
                text.c_str(), cancellable, &error, "purpose", kPurpose, nullptr);
            // FALSE without a GError is still a failure; secret_error then gives the generic text.
            if (error != nullptr || !stored) return secret_error(error);
            return {};
        });
    if (!answer) return give_up();
    return std::move(*answer);
}

namespace {

class KeyringWithFallback final : public SecretStore {
  public:
    KeyringWithFallback(std::unique_ptr<SecretStore> fallback,
                        std::chrono::milliseconds keyring_time_limit)
        : keyring_(keyring_time_limit), fallback_(std::move(fallback)) {}

    Result<std::optional<std::string>> load_wrap_key() override {
        auto stored = keyring_.load_wrap_key();
        // Only a found key ends the search. A keyring error, timeout or empty answer each go to
        // the fallback.
        if (stored && *stored) return stored;
        return fallback_->load_wrap_key();
    }

    // A run whose keyring did not answer kept its wrapping key in the file; a later run whose
    // keyring answers again still opens the key file sealed then.
    std::vector<std::string> load_wrap_keys() override {
        std::vector<std::string> keys;
        // Keyring first, then the fallback; errors and absent keys are skipped, so the result
        // holds zero, one or two keys, possibly the same one twice.
        for (SecretStore* store : {static_cast<SecretStore*>(&keyring_), fallback_.get()}) {
            auto stored = store->load_wrap_key();
            if (stored && *stored) keys.push_back(std::move(**stored));
        }
        return keys;
    }

    Status store_wrap_key(std::string_view key) override {
        // Any keyring failure, a timeout included, logs one line per call and stores in the
        // fallback instead.
        if (keyring_.store_wrap_key(key)) return {};
        log_line(
            "[upload] no usable Secret Service: the key file's wrapping key is kept in a private "
            "file (wrap-key) in the local data folder");
        return fallback_->store_wrap_key(key);
    }

  private:
    SecretServiceStore keyring_;
    std::unique_ptr<SecretStore> fallback_;
};

}  // namespace

std::unique_ptr<SecretStore> make_secret_store(std::unique_ptr<SecretStore> fallback,
                                               std::chrono::milliseconds keyring_time_limit) {
    return std::make_unique<KeyringWithFallback>(std::move(fallback), keyring_time_limit);
}

}  // namespace zorvo
