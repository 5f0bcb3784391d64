#pragma once

#include <string>
#include <system_error>

namespace zorvo {

// The program's one error type. Its display text is all a page or an {"id", "message"} event
// ever sees of a failure.
class AppError {
  public:
    enum class Kind { Http, SessionExpired, NoApiKey, PermissionRequired, Message, Io };

    static AppError http(std::string text) { return AppError(Kind::Http, std::move(text)); }
    static AppError session_expired() { return AppError(Kind::SessionExpired, {}); }
    static AppError no_api_key() { return AppError(Kind::NoApiKey, {}); }
    static AppError permission_required() { return AppError(Kind::PermissionRequired, {}); }
    static AppError message(std::string text) { return AppError(Kind::Message, std::move(text)); }
    static AppError io(std::string text) { return AppError(Kind::Io, std::move(text)); }

    Kind kind() const { return kind_; }
    // The carried text; empty for the variants without one.
    const std::string& text() const { return text_; }

    bool operator==(const AppError&) const = default;

  private:
    AppError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
};

// The display text: fixed texts for the three variants without payload, else the carried text.
std::string fmt_error(const AppError& error);

// An operating-system error as Io: its system message, then " (os error N)".
AppError error_from_io(const std::error_code& code);
// The same for a raw errno value.
AppError error_from_errno(int errno_value);

}  // namespace zorvo
