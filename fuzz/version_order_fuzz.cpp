// The update version order on any three texts: every accepted version has only the pre-release
// identifiers Semantic Versioning allows, and the order is total (reflexive, antisymmetric and
// transitive), so no manifest can make an update both newer and older.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "updater/version.h"

namespace {

int sign(int value) {
    return (value > 0) - (value < 0);
}

void check_identifiers(const zorvo::Version& version) {
    FUZZ_CHECK(version.numbers.size() == 3);
    for (const std::string& id : version.pre) {
        FUZZ_CHECK(!id.empty());
        bool numeric = true;
        for (char c : id) {
            bool digit = c >= '0' && c <= '9';
            bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            FUZZ_CHECK(digit || letter || c == '-');
            numeric = numeric && digit;
        }
        if (numeric) FUZZ_CHECK(id == "0" || id[0] != '0');
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::optional<zorvo::Version> v[3];
    for (auto& version : v) {
        version = zorvo::parse_version(input.ConsumeRandomLengthString(64));
        if (!version) return 0;
        check_identifiers(*version);
        FUZZ_CHECK(zorvo::compare_versions(*version, *version) == 0);
    }
    auto cmp = [&](int i, int j) { return sign(zorvo::compare_versions(*v[i], *v[j])); };
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            FUZZ_CHECK(cmp(i, j) == -cmp(j, i));
            for (int k = 0; k < 3; ++k) {
                if (cmp(i, j) <= 0 && cmp(j, k) <= 0) FUZZ_CHECK(cmp(i, k) <= 0);
                if (cmp(i, j) == 0) FUZZ_CHECK(cmp(i, k) == cmp(j, k));
            }
        }
    }
    return 0;
}
