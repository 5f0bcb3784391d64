#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "upload/http_client.h"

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
// The saved key, trimmed, or nothing. Never fails. A key still stored in plain text by an older
// version is written back protected.
std::optional<std::string> load_api_key(AppHandle& app);
// Protects the key and replaces the key file atomically, mode 0600.
Status save_api_key(AppHandle& app, std::string_view key);
// Removes the key file; every error is ignored.
void delete_api_key(AppHandle& app);

// Stores a new session with a new HTTP client instance and forgets the gallery's cache time.
// Returns the new session.
SessionCopy install_api_session(AppHandle& app, std::string key);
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
