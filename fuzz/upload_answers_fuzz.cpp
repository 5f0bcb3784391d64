// The upload client's readers of the service's answers, on any status and body: 401 and 403
// always mean an expired session, and every record read from an answer can be written back as
// JSON. (A refusal's text may quote the bytes the reader stopped at, whole or not; the bridge
// writes it with U+FFFD in their place.)
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/utf8.h"
#include "fuzz_check.h"
#include "upload/account.h"
#include "upload/api_request.h"
#include "upload/gallery.h"
#include "upload/posts.h"
#include "upload/upload_job.h"
#include "upload/usage_history.h"

namespace {

using zorvo::AppError;

void check_record(const zorvo::Result<zorvo::Json>& read) {
    if (read) FUZZ_CHECK(zorvo::dump_compact_checked(*read).ok());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    static constexpr long kStatuses[] = {200, 201, 204, 299, 301, 400, 401, 403, 404, 500, 503};
    zorvo::HttpResponse response;
    response.status = input.PickValueInArray(kStatuses);
    // Calls that may change something are told apart from reads in the failure's words.
    static constexpr const char* kMethods[] = {"GET", "POST", "PATCH", "DELETE"};
    zorvo::HttpRequest request;
    request.method = input.PickValueInArray(kMethods);
    request.url = "https://api.example/v1/things";
    response.body = input.ConsumeRemainingBytesAsString();
    bool success = response.status >= 200 && response.status < 300;

    if (!success) {
        AppError error = zorvo::answer_error(request, response);
        bool expired = response.status == 401 || response.status == 403;
        FUZZ_CHECK((error.kind() == AppError::Kind::SessionExpired) == expired);
    }
    auto any = zorvo::api_error_text(request, response);
    check_record(any);
    auto record = zorvo::read_api_record(request, response);
    check_record(record);
    FUZZ_CHECK(!record || success);
    if (!record) return 0;

    const zorvo::Json& document = *record;
    auto account = zorvo::account_from_me_response(document);
    if (account) FUZZ_CHECK(zorvo::dump_compact_checked(zorvo::account_json(*account)).ok());
    check_record(zorvo::gallery_items_from_answer(document));
    check_record(zorvo::post_details_from_answer(document));
    check_record(zorvo::usage_history_from_answer(document));
    auto link = zorvo::upload_link(document);
    if (link) FUZZ_CHECK(zorvo::is_valid_utf8(*link));
    return 0;
}
