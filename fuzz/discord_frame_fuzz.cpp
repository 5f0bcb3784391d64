// A Discord peer's reply on any bytes: the header never makes us allocate more than the limit,
// a handshake reply is accepted only as well-formed UTF-8 JSON, and frames we write read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/utf8.h"
#include "discord/discord_ipc.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto header = zorvo::read_frame_header(bytes.substr(0, 8));
    if (header) {
        FUZZ_CHECK(size >= 8);
        FUZZ_CHECK(header->length <= zorvo::kMaxReplyLength);
        std::string_view payload = bytes.substr(8);
        if (payload.size() >= header->length) {
            payload = payload.substr(0, header->length);
            if (zorvo::check_handshake_reply(payload)) {
                FUZZ_CHECK(zorvo::is_valid_utf8(payload));
                FUZZ_CHECK(payload.find('\0') == std::string_view::npos);
                FUZZ_CHECK(zorvo::parse_json(payload).ok());
            }
        }
    }

    uint32_t opcode = size > 0 ? data[0] : 0;
    std::string frame = zorvo::encode_frame(opcode, bytes);
    auto again = zorvo::read_frame_header(std::string_view(frame).substr(0, 8));
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again->opcode == opcode && again->length == size);
    FUZZ_CHECK(std::string_view(frame).substr(8) == bytes);
    return 0;
}
