// A file's name as it goes into a multipart part header, from any path: well-formed UTF-8 that
// can never end the quoted parameter or the header line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/utf8.h"
#include "fuzz_check.h"
#include "upload/multipart_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path(reinterpret_cast<const char*>(data), size);
    std::string name = zorvo::multipart_file_name(path);
    FUZZ_CHECK(zorvo::is_valid_utf8(name));
    FUZZ_CHECK(name.find_first_of("\"\r\n") == std::string::npos);
    FUZZ_CHECK(name.find('/') == std::string::npos);
    return 0;
}
