#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "http/http_client.h"

namespace zorvo {

struct AppHandle;
class AppState;
struct TavixContext;

// The installed API key with the one HTTP client that carries it. Immutable once installed: a
// copy taken by a command stays valid, with its key, whatever is installed later.
struct ApiSession {
    std::string api_key;
    std::shared_ptr<HttpClient> http_client;
};

using SessionCopy = std::shared_ptr<const ApiSession>;

// The upload client's context, or an error when start-up did not provide one.
Result<TavixContext*> tavix_context(AppHandle& app);

// Removes Unicode white space (White_Space property) from both ends.
std::string trim_unicode_space(std::string_view text);

// <roaming>/tavix-key; the folder is created (0700) when missing.
Result<std::filesystem::path> api_key_path(AppHandle& app);
// The saved key, trimmed, or nothing. Never fails and never writes the key file. A protected key
// is opened with the wrapping key, which may ask the keyring: never call it on the main thread.
std::optional<std::string> load_api_key(AppHandle& app);
// Protects the key and replaces the key file atomically, mode 0600.
Status save_api_key(AppHandle& app, std::string_view key);
// Writes a key still stored in plain text by an older version back protected. A file that
// changed meanwhile, or a protection that fails, leaves the file as it is. May ask the keyring.
void protect_plain_key_file(AppHandle& app);

// Reads the saved key and installs its session unless one is installed already, then protects a
// plain key file. May ask the keyring.
void restore_saved_session(AppHandle& app);
// Start-up's restore_saved_session, on the blocking pool: a keyring that waits for a person never
// holds the main thread, and the pages' first auth check loads the key itself when it comes
// first.
void start_restoring_saved_session(AppHandle& app);
// Removes the key file; every error is ignored.
void delete_api_key(AppHandle& app);

// Stores a new session with a new HTTP client instance and forgets the gallery's cache time.
// Returns the new session.
SessionCopy install_api_session(AppHandle& app, std::string key);
// The installed session, or a new one for `key` when none is installed (a restore that ends
// after a sign-in never replaces it).
SessionCopy install_api_session_if_none(AppHandle& app, std::string key);
// A copy of the installed session, or NoApiKey.
Result<SessionCopy> api_session(AppState& state);
// True while `copy` is still the installed session.
bool is_installed_session(AppState& state, const SessionCopy& copy);
// Drops the session, the account and the gallery cache.
void clear_api_session(AppState& state);

// The reaction to a rejected key: key file removed, session group cleared, "session-invalidated".
// Does nothing when `rejected` is no longer the installed session, so that a rejected older key
// never signs out a newer one.
void invalidate_session(AppHandle& app, const SessionCopy& rejected);

// The session's client and the service's address for a path.
std::string api_url(const TavixContext& context, std::string_view path);

}  // namespace zorvo
