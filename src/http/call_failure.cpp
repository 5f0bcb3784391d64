/*
 * Turns a failed HTTP call into an AppError a user can read. status_failure puts the status in
 * words with its code in parentheses, then hands it to call_failure. For any method but GET and
 * HEAD, call_failure adds whether the call may have gone through, and the request's own advice
 * before sending it again. A 5xx counts as possibly delivered; any other status counts as not
 * delivered.
 */
#include "http/call_failure.h"

namespace zorvo {

namespace {

constexpr long kTooLarge = 413;

bool is_within(long status, long first, long last) {
    return status >= first && status <= last;
}

// What an error status says, as a user can read it; 413 is told with the call's own name.
std::string status_words(long status) {
    switch (status) {
        case 404:
            return "the server has nothing at this address";
        case 500:
            return "the server ran into an error";
        case 502:
            return "the service's gateway got no valid answer from the service";
        case 503:
            return "the service is unavailable for now";
        case 504:
            return "the service's gateway timed out";
        default:
            break;
    }
    if (is_within(status, 300, 399)) return "the server answered with a redirect";
    if (is_within(status, 400, 499)) return "the server refused the request";
    if (is_within(status, 500, 599)) return "the server failed";
    return "the server's answer was not understood";
}

}  // namespace

bool is_safe_method(std::string_view method) {
    return method == "GET" || method == "HEAD";
}

AppError call_failure(const HttpRequest& request, const std::string& what_happened,
                      Delivery delivery) {
    // GET and HEAD change nothing, so their failure is only what happened, whatever `delivery`
    // says.
    if (is_safe_method(request.method)) return AppError::http(what_happened);
    const CallWords& words = request.words;
    if (delivery == Delivery::DidNotGoThrough) {
        return AppError::http(what_happened + "; " + words.call + " did not go through");
    }
    std::string text = what_happened + "; " + words.call + " may have gone through";
    if (!words.before_again.empty()) text += "; " + words.before_again;
    return AppError::http(std::move(text));
}

AppError status_failure(const HttpRequest& request, long status) {
    const std::string code = " (" + std::to_string(status) + ")";
    // A 413 refuses the body before acting. A POST named "the upload" reads "the upload is too
    // large for the server (413) and did not go through".
    if (status == kTooLarge) {
        if (is_safe_method(request.method)) {
            return AppError::http("the request is too large for the server" + code);
        }
        return AppError::http(request.words.call + " is too large for the server" + code +
                              " and did not go through");
    }
    // A 504 on a POST gives "the service's gateway timed out (504); the request may have gone
    // through".
    return call_failure(
        request, status_words(status) + code,
        is_within(status, 500, 599) ? Delivery::MayHaveGoneThrough : Delivery::DidNotGoThrough);
}

}  // namespace zorvo
