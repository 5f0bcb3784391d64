/*
 * Reads the signed-in user's profile from the API's /users/@me answer and keeps it with the API
 * session in shared app state. fetch_me sends the request with the session's key, and
 * account_from_me_response maps the JSON into an Account. set_account_for then stores it only if
 * that session is still the installed one. get_auth_status and save_key drive this for the UI,
 * answering with auth_status_json. save_key restores the previous sign-in when a key is refused,
 * and get_auth_status signs out an installed session the server reports as expired.
 */
#include "upload/account.h"

#include "app/app_handle.h"
#include "app/upload_toast.h"
#include "upload/api_request.h"
#include "upload/json_fields.h"
#include "upload/tavix_context.h"

namespace zorvo {

namespace {

// An absent flag reads as false; any error from member_bool is passed on.
Status read_flag(const Json& user, const char* key, bool& out) {
    auto value = member_bool(user, key, "user");
    if (!value) return value.error();
    out = value->value_or(false);
    return {};
}

}  // namespace

// The root and its user object are required. The string fields, the limits object and its usage
// object may be missing: absent counters read as 0, and an absent plan keeps the Account's
// default. Errors name the path, such as "user.limits.usage".
Result<Account> account_from_me_response(const Json& document) {
    if (!document.is_object()) return wrong_type("(root)", "an object", document);
    const Json* user = nullptr;
    ZORVO_TRY_ASSIGN(user, member_object(document, "user", ""));
    if (user == nullptr) return missing_member("user", "");
    Account account;
    ZORVO_TRY_ASSIGN(account.id, member_string(*user, "id", "user"));
    ZORVO_TRY_ASSIGN(account.username, member_string(*user, "username", "user"));
    ZORVO_TRY_ASSIGN(account.nickname, member_string(*user, "nickname", "user"));
    ZORVO_TRY_ASSIGN(account.avatar, member_string(*user, "avatar", "user"));
    ZORVO_TRY_ASSIGN(account.banner, member_string(*user, "banner", "user"));
    ZORVO_TRY_ASSIGN(account.bio, member_string(*user, "bio", "user"));
    // A table of keys and field pointers lets one loop read all six flags.
    const std::pair<const char*, bool*> flags[] = {
        {"verified", &account.verified},     {"plus", &account.plus},
        {"enterprise", &account.enterprise}, {"staff", &account.staff},
        {"partner", &account.partner},       {"suspended", &account.suspended}};
    for (auto [key, field] : flags) {
        if (auto read = read_flag(*user, key, *field); !read) return read.error();
    }
    ZORVO_TRY_ASSIGN(account.theme, member_string(*user, "theme", "user"));
    const Json* limits = nullptr;
    ZORVO_TRY_ASSIGN(limits, member_object(*user, "limits", "user"));
    if (limits != nullptr) {
        std::optional<std::string> plan;
        ZORVO_TRY_ASSIGN(plan, member_string(*limits, "plan", "user.limits"));
        if (plan) account.plan = *plan;
        const Json* usage = nullptr;
        ZORVO_TRY_ASSIGN(usage, member_object(*limits, "usage", "user.limits"));
        if (usage != nullptr) {
            const std::pair<const char*, uint64_t*> numbers[] = {
                {"used", &account.used},
                {"quota", &account.quota},
                {"resetsInSeconds", &account.resetsInSeconds}};
            for (auto [key, field] : numbers) {
                std::optional<uint64_t> value;
                ZORVO_TRY_ASSIGN(value, member_u64(*usage, key, "user.limits.usage"));
                *field = value.value_or(0);
            }
        }
    }
    return account;
}

// Strings go through optional_text_json, while every flag and counter is always written.
Json account_json(const Account& account) {
    Json out = Json::object();
    out["id"] = optional_text_json(account.id);
    out["username"] = optional_text_json(account.username);
    out["nickname"] = optional_text_json(account.nickname);
    out["avatar"] = optional_text_json(account.avatar);
    out["banner"] = optional_text_json(account.banner);
    out["bio"] = optional_text_json(account.bio);
    out["verified"] = account.verified;
    out["plus"] = account.plus;
    out["enterprise"] = account.enterprise;
    out["staff"] = account.staff;
    out["partner"] = account.partner;
    out["suspended"] = account.suspended;
    out["plan"] = account.plan;
    out["theme"] = optional_text_json(account.theme);
    out["used"] = account.used;
    out["quota"] = account.quota;
    out["resetsInSeconds"] = account.resetsInSeconds;
    return out;
}

// username and account are JSON null when no account is given.
Json auth_status_json(bool authenticated, const std::optional<Account>& account) {
    Json out = Json::object();
    out["authenticated"] = authenticated;
    out["username"] = account ? optional_text_json(account->username) : Json(nullptr);
    out["account"] = account ? account_json(*account) : Json(nullptr);
    return out;
}

// The request uses the session's own HTTP client and API key, and the answer must be a JSON
// record.
Result<Account> fetch_me(AppHandle& app, const SessionCopy& session) {
    auto context = tavix_context(app);
    if (!context) return context.error();
    auto document = new_api_request(session->http_client, "GET", api_url(**context, "/users/@me"))
                        .with_api_key(session->api_key)
                        .fetch_record();
    if (!document) return document.error();
    return account_from_me_response(*document);
}

// Stores the account only if `session` is still installed, so an answer for a key replaced
// meanwhile is dropped. Returns whether it was stored.
bool set_account_for(AppState& state, const SessionCopy& session, Account account) {
    auto stored = std::make_shared<const Account>(std::move(account));
    return state.session.with([&](SessionGroup& group) {
        if (group.session != session) return false;
        group.account = stored;
        return true;
    });
}

// Returns a copy of the shared account, or nothing when none is stored.
std::optional<Account> get_account(AppState& state) {
    auto stored = state.session.with([](SessionGroup& group) { return group.account; });
    if (!stored) return std::nullopt;
    return *stored;
}

std::optional<std::string> account_username(AppState& state) {
    return state.session.with([](SessionGroup& group) -> std::optional<std::string> {
        if (!group.account) return std::nullopt;
        return group.account->username;
    });
}

std::optional<std::string> account_username(AppHandle& app) {
    return account_username(app.state);
}

// Installs a saved key when no session exists, then fetches the account once if none is cached.
// Any fetch failure reports not authenticated. Authenticated needs a session that is still
// installed and has an account.
Json get_auth_status(AppHandle& app) {
    if (!api_session(app.state)) {
        // Start-up may still be restoring the same key; whichever comes first installs it.
        if (auto key = load_api_key(app)) install_api_session_if_none(app, std::move(*key));
    }
    auto copy = api_session(app.state);
    if (copy && !get_account(app.state)) {
        auto account = fetch_me(app, *copy);
        if (!account) {
            if (account.error().kind() == AppError::Kind::SessionExpired &&
                is_installed_session(app.state, *copy)) {
                clear_api_session(app.state);
                delete_api_key(app);
                upload_toast_signed_out(app);
            }
            return auth_status_json(false, std::nullopt);
        }
        // The callback runs only when this call actually stored the account.
        if (set_account_for(app.state, *copy, std::move(*account)) && app.tavix != nullptr &&
            app.tavix->on_account_checked) {
            app.tavix->on_account_checked();
        }
    }
    auto account = get_account(app.state);
    bool authenticated = copy.ok() && is_installed_session(app.state, *copy) && account.has_value();
    return auth_status_json(authenticated, authenticated ? account : std::nullopt);
}

// The key is trimmed first, so a pasted key with surrounding spaces is accepted.
Result<Json> save_key(AppHandle& app, std::string_view key) {
    std::string trimmed = trim_unicode_space(key);
    if (trimmed.empty()) return AppError::http("Enter an API key.");
    // Refused before anything is installed or sent; the key itself is never shown.
    if (!is_sendable_header_value(trimmed)) {
        return AppError::http("The API key holds a line break or another control character.");
    }
    // The current session and account are kept so that a refused key can put them back.
    auto previous = app.state.session.with(
        [](SessionGroup& group) { return std::make_pair(group.session, group.account); });
    SessionCopy session = install_api_session(app, trimmed);
    // The previous key's account must not be reported under the new key.
    app.state.session.with([&](SessionGroup& group) {
        if (group.session == session) group.account.reset();
    });
    auto account = fetch_me(app, session);
    if (!account) {
        // A refused key leaves the sign-in as it was before: the previous session and account
        // come back, matching the key file, which was not touched.
        app.state.session.with([&](SessionGroup& group) {
            // Restores only while the failed session is still installed, so a sign-in made
            // meanwhile is left alone.
            if (group.session != session) return;
            group.session = previous.first;
            group.account = previous.second;
            group.gallery_time.reset();
            // Without a previous session, the gallery is emptied.
            if (!previous.first) group.gallery = Json::array();
        });
        if (account.error().kind() == AppError::Kind::SessionExpired) {
            return AppError::http("Your API key is invalid.");
        }
        return account.error();
    }
    // The key is written to storage only after the server accepted it.
    set_account_for(app.state, session, std::move(*account));
    if (auto saved = save_api_key(app, trimmed); !saved) return saved.error();
    upload_toast_signed_in(app);
    auto stored = get_account(app.state);
    return auth_status_json(true, stored);
}

// Deletes the stored key, drops the session and shows the signed-out notice. Always answers JSON
// null.
Json clear_key(AppHandle& app) {
    delete_api_key(app);
    clear_api_session(app.state);
    upload_toast_signed_out(app);
    return Json(nullptr);
}

}  // namespace zorvo
