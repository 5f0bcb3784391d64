#include "upload/theme.h"

#include "app/app_handle.h"
#include "upload/account.h"
#include "upload/api_request.h"
#include "upload/tavix_context.h"

namespace zorvo {

namespace {

// A body held in memory, for the small JSON requests.
class TextBody final : public RequestBody {
  public:
    explicit TextBody(std::string text) : text_(std::move(text)) {}
    uint64_t size() const override { return text_.size(); }
    Result<size_t> read(char* buffer, size_t capacity) override {
        size_t count = std::min(capacity, text_.size() - offset_);
        text_.copy(buffer, count, offset_);
        offset_ += count;
        return count;
    }
    bool rewind() override {
        offset_ = 0;
        return true;
    }

  private:
    std::string text_;
    size_t offset_ = 0;
};

}  // namespace

Result<Json> set_theme(AppHandle& app, std::string_view theme) {
    auto context = tavix_context(app);
    if (!context) return context.error();
    auto session = api_session(app.state);
    if (!session) return session.error();
    Json body = Json::object();
    body["theme"] = std::string(theme);
    auto text = dump_compact_checked(body);
    if (!text) return AppError::http(text.error().text());
    auto answer = new_api_request((*session)->http_client, "PATCH", api_url(**context, "/theme"))
                      .with_api_key((*session)->api_key)
                      .with_header("content-type", "application/json")
                      .with_body(std::make_shared<TextBody>(std::move(*text)))
                      .send();
    if (!answer) return answer.error();
    if (auto read = api_error_text(*answer); !read) return read.error();
    auto again = api_session(app.state);
    if (!again) return again.error();
    if (auto account = fetch_me(app, *again)) {
        set_account_for(app.state, *again, std::move(*account));
    }
    return auth_status_json(true, get_account(app.state));
}

}  // namespace zorvo
