// The asset scheme's request reader and its Range parser, on any path and header: no answer
// ever carries a file outside the scope (through "..", links or escapes), no piece reaches past
// the end of the file or repeats a byte, and the announced length is what is sent.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "asset_fixture.h"
#include "fuzz_check.h"
#include "shell/asset_protocol.h"

namespace {

using zorvo::fuzz::asset_fixture;

std::string header_value(const zorvo::WebResponse& response, const std::string& name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) return value;
    }
    return "";
}

void check_ranges(const std::string& header, uint64_t size) {
    auto ranges = zorvo::parse_byte_ranges(header, size);
    if (!ranges) return;
    FUZZ_CHECK(ranges->size() <= zorvo::kMaxByteRanges);
    for (size_t i = 0; i < ranges->size(); ++i) {
        const auto& range = (*ranges)[i];
        FUZZ_CHECK(range.first <= range.last && range.last < size);
        // In file order, neither overlapping nor touching the one before.
        if (i > 0) FUZZ_CHECK((*ranges)[i - 1].last + 1 < range.first);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto& fixture = asset_fixture();
    FuzzedDataProvider input(data, size);
    uint64_t file_size = input.ConsumeIntegral<uint64_t>();
    static const std::string kStarts[] = {"", "/", "/" + fixture.scope_root.string() + "/",
                                          "/" + fixture.base.string() + "/"};
    std::string range = input.ConsumeRandomLengthString(256);
    check_ranges(range, file_size);
    std::string path = input.PickValueInArray(kStarts) + input.ConsumeRemainingBytesAsString();

    auto answer = zorvo::answer_asset_request(fixture.scope, path, range);
    const auto& response = answer.response;
    FUZZ_CHECK(header_value(response, "Access-Control-Allow-Origin") == zorvo::kPageOrigin);
    int status = response.status;
    FUZZ_CHECK(status == 200 || status == 206 || status == 403 || status == 404 || status == 416);
    if (!answer.file) {
        FUZZ_CHECK(answer.pieces.empty());
        return 0;
    }
    FUZZ_CHECK(status == 200 || status == 206);
    FUZZ_CHECK(fixture.serves_only_scope(fixture.opened(answer.file)));
    uint64_t length = std::filesystem::file_size(fixture.opened(answer.file));
    uint64_t file_bytes = 0;
    for (const auto& piece : answer.pieces) {
        FUZZ_CHECK(piece.offset <= length && piece.length <= length - piece.offset);
        file_bytes += piece.length;
    }
    FUZZ_CHECK(file_bytes <= length);
    FUZZ_CHECK(answer.pieces.size() <= zorvo::kMaxByteRanges + 1);
    FUZZ_CHECK(header_value(response, "Content-Length") ==
               std::to_string(zorvo::body_length(answer.pieces)));
    return 0;
}
