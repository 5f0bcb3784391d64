#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvo {

// A release version "MAJOR.MINOR.PATCH", optionally with a leading "v" and a "-pre.release"
// part, which orders before the plain release as in Semantic Versioning: its identifiers are
// [0-9A-Za-z-] and not empty, numeric ones have no leading zeros and order by value below
// alphanumeric ones, which order by ASCII. Build metadata after "+" is ignored.
struct Version {
    std::vector<unsigned long> numbers;
    std::vector<std::string> pre;
};

std::optional<Version> parse_version(std::string_view text);

// Negative, zero or positive as a is older than, equal to or newer than b.
int compare_versions(const Version& a, const Version& b);

}  // namespace zorvo
