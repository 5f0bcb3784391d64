/*
 * Parses release version strings into three numbers and pre-release identifiers, and orders two
 * parsed versions. parse_version strips an optional v and drops build metadata after "+". It then
 * splits off the pre-release part at the first "-" and the core at dots, and any malformed part
 * yields no version. compare_versions relies on the parse having rejected leading zeros.
 */
#include "updater/version.h"

#include <algorithm>
#include <cctype>

namespace zorvo {

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A pre-release identifier as Semantic Versioning allows it: [0-9A-Za-z-], not empty, and a
// numeric one without leading zeros (so its length orders it as well as its value).
bool is_pre_release_identifier(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        bool allowed =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
        if (!allowed) return false;
    }
    return !(all_digits(s) && s.size() > 1 && s.front() == '0');
}

// Empty parts are kept: "1..2" gives "1", "", "2", which the callers then reject.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        parts.push_back(
            s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
    if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
    Version v;
    std::string_view core = text;
    // The first dash ends the core, so later dashes belong to identifiers: "1.2.3-rc-1" has the
    // single identifier "rc-1".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        core = text.substr(0, dash);
        for (auto part : split(text.substr(dash + 1), '.')) {
            if (!is_pre_release_identifier(part)) return std::nullopt;
            v.pre.emplace_back(part);
        }
    }
    auto numbers = split(core, '.');
    if (numbers.size() != 3) return std::nullopt;
    for (auto n : numbers) {
        // At most 9 digits, so stoul stays below 1000000000 and cannot fail on range.
        if (!all_digits(n) || n.size() > 9) return std::nullopt;
        v.numbers.push_back(std::stoul(std::string(n)));
    }
    return v;
}

int compare_versions(const Version& a, const Version& b) {
    for (size_t i = 0; i < 3; ++i) {
        if (a.numbers[i] != b.numbers[i]) return a.numbers[i] < b.numbers[i] ? -1 : 1;
    }
    // A release is newer than any of its pre-releases.
    if (a.pre.empty() || b.pre.empty())
        return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
    for (size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
        const auto& x = a.pre[i];
        const auto& y = b.pre[i];
        bool xn = all_digits(x), yn = all_digits(y);
        if (xn && yn) {
            // Without leading zeros the longer number is the larger; no digit string overflows.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        } else if (xn != yn) {
            return xn ? -1 : 1;
        }
        // Same-length numbers compare like strings, and alphanumeric identifiers compare by ASCII,
        // so "alpha" is older than "beta".
        if (x != y) return x < y ? -1 : 1;
    }
    // When all shared identifiers are equal, the longer list is newer: 1.0.0-rc is older than
    // 1.0.0-rc.1.
    if (a.pre.size() == b.pre.size()) return 0;
    return a.pre.size() < b.pre.size() ? -1 : 1;
}

}  // namespace zorvo
