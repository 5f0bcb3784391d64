/*
 * Sends the chosen theme as a compact JSON PATCH, then reads the account again so that the
 * answered status shows the stored change.
 */
#include "upload/theme.h"

#include "app/app_handle.h"
#include "http/text_body.h"
#include "upload/account.h"
#include "upload/api_request.h"
#include "upload/tavix_context.h"

namespace zorvo {

Result<Json> set_theme(AppHandle& app, std::string_view theme) {
    auto context = tavix_context(app);
    if (!context) return context.error();
    auto session = api_session(app.state);
    if (!session) return session.error();
    Json body = Json::object();
    body["theme"] = std::string(theme);
    // Serializing can fail, and that failure is reported as an HTTP error, so no request is sent.
    auto text = dump_compact_checked(body);
    if (!text) return AppError::http(text.error().text());
    auto read = new_api_request((*session)->http_client, "PATCH", api_url(**context, "/theme"))
                    .with_api_key((*session)->api_key)
                    .with_header("content-type", "application/json")
                    .with_body(std::make_shared<TextBody>(std::move(*text)))
                    .with_words({"the theme change", {}})
                    .fetch_json();
    if (!read) return read.error();
    // The session is read again after the request rather than reusing the first copy.
    auto again = api_session(app.state);
    if (!again) return again.error();
    // If fetch_me fails, the stored account is left as it was and the status is still answered,
    // not an error.
    if (auto account = fetch_me(app, *again)) {
        set_account_for(app.state, *again, std::move(*account));
    }
    return auth_status_json(true, get_account(app.state));
}

}  // namespace zorvo
