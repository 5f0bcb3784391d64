/*
 * Turns AppError values into the text a user sees, and operating-system errors (an error_code or a
 * raw errno) into Io errors that carry the system's message and number.
 */
#include "core/app_error.h"

#include <cstring>

namespace zorvo {

std::string fmt_error(const AppError& error) {
    switch (error.kind()) {
        case AppError::Kind::SessionExpired:
            return "session expired";
        case AppError::Kind::NoApiKey:
            return "no API key set";
        case AppError::Kind::PermissionRequired:
            return "Screen recording permission is required.";
        // These kinds fall out of the switch and show their carried text as it is.
        case AppError::Kind::Http:
        case AppError::Kind::Message:
        case AppError::Kind::Io:
            break;
    }
    return error.text();
}

AppError error_from_io(const std::error_code& code) {
    // Codes of the system and generic categories hold errno values, so they take the errno path;
    // any other category keeps its own message.
    if (code.category() == std::system_category() || code.category() == std::generic_category()) {
        return error_from_errno(code.value());
    }
    return AppError::io(code.message());
}

AppError error_from_errno(int errno_value) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(errno_value, buffer, sizeof buffer);
    return AppError::io(std::string(text) + " (os error " + std::to_string(errno_value) + ")");
}

}  // namespace zorvo
