/*
 * Checks the text fmt_error gives each AppError kind: a message passed in comes back as given,
 * even when empty, while the fixed kinds have set sentences. Errors built from an errno value or a
 * std::error_code read as the system message followed by "(os error N)".
 */
#include "core/app_error.h"

#include <gtest/gtest.h>

namespace zorvo {
namespace {

TEST(AppError, DisplayTexts) {
    const std::vector<std::pair<AppError, std::string>> cases = {
        {AppError::http("HTTP 500"), "HTTP 500"},
        {AppError::http(""), ""},
        {AppError::session_expired(), "session expired"},
        {AppError::no_api_key(), "no API key set"},
        {AppError::permission_required(), "Screen recording permission is required."},
        {AppError::message("already recording"), "already recording"},
        {AppError::io("unknown path"), "unknown path"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(fmt_error(error), text);
}

TEST(AppError, OsErrorsCarryTheSystemMessageAndCode) {
    EXPECT_EQ(fmt_error(error_from_errno(ENOENT)), "No such file or directory (os error 2)");
    EXPECT_EQ(fmt_error(error_from_io(std::make_error_code(std::errc::permission_denied))),
              "Permission denied (os error 13)");
}

}  // namespace
}  // namespace zorvo
