// The loopback media server's request reader on any request head: without the token nothing is
// served, with it nothing outside the scope is, no piece reaches past the end of its file, and
// every answer is one well-formed HTTP/1.1 head.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "asset_fixture.h"
#include "fuzz_check.h"
#include "shell/media_http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto& fixture = zorvo::fuzz::asset_fixture();
    static const std::string kToken = "0123456789abcdef";
    FuzzedDataProvider input(data, size);
    static const std::string kStarts[] = {
        "",
        "GET /" + kToken + "/",
        "HEAD /" + kToken + "/",
        "GET /" + kToken + "/" + fixture.scope_root.string() + "/",
        "GET /" + kToken + "/" + fixture.base.string() + "/",
        "GET /wrong-token/"};
    std::string head = input.PickValueInArray(kStarts) + input.ConsumeRemainingBytesAsString();

    auto answer = zorvo::answer_media_http(fixture.scope, kToken, head);
    FUZZ_CHECK(answer.head.rfind("HTTP/1.1 ", 0) == 0);
    size_t end = answer.head.find("\r\n\r\n");
    FUZZ_CHECK(end != std::string::npos);
    FUZZ_CHECK(answer.head.substr(0, end).find("\r\nConnection: close") != std::string::npos);
    if (!answer.file) {
        FUZZ_CHECK(answer.pieces.empty());
        return 0;
    }
    FUZZ_CHECK(head.find(kToken) != std::string::npos);
    FUZZ_CHECK(fixture.serves_only_scope(fixture.opened(answer.file)));
    uint64_t length = std::filesystem::file_size(fixture.opened(answer.file));
    for (const auto& piece : answer.pieces) {
        FUZZ_CHECK(piece.offset <= length && piece.length <= length - piece.offset);
    }
    return 0;
}
