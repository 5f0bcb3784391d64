/*
 * Hashes bytes with 64-bit FNV-1a and prints the hash as sixteen zero-padded lowercase hexadecimal
 * digits.
 */
#include "media/name_key.h"

#include <cstdint>
#include <cstdio>

namespace zorvo {

std::string name_key(std::string_view bytes) {
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

}  // namespace zorvo
