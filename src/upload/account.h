#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "upload/api_session.h"

namespace zorvo {

struct AppHandle;

// The signed-in user as the service last described it.
struct Account {
    std::optional<std::string> id, username, nickname, avatar, banner, bio;
    bool verified = false, plus = false, enterprise = false, staff = false, partner = false,
         suspended = false;
    std::string plan = "free";
    std::optional<std::string> theme;
    uint64_t used = 0, quota = 0, resetsInSeconds = 0;

    bool operator==(const Account&) const = default;
};

// The answer of GET /users/@me, read strictly.
Result<Account> account_from_me_response(const Json& document);
Json account_json(const Account& account);
// {"authenticated", "username", "account"}.
Json auth_status_json(bool authenticated, const std::optional<Account>& account);

Result<Account> fetch_me(AppHandle& app, const SessionCopy& session);

// Stores the account only while `session` is still installed, so that a late answer for a key
// that was replaced or signed out is not shown under another one.
bool set_account_for(AppState& state, const SessionCopy& session, Account account);
std::optional<Account> get_account(AppState& state);
std::optional<std::string> account_username(AppState& state);
// The signed-in user's name, for Discord presence.
std::optional<std::string> account_username(AppHandle& app);

// Page commands.
Json get_auth_status(AppHandle& app);
Result<Json> save_key(AppHandle& app, std::string_view key);
Json clear_key(AppHandle& app);

}  // namespace zorvo
