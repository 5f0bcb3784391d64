#include "core/path_within.h"

namespace zorvo {

bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto next = path.begin();
    const auto end = path.end();
    bool named_any = false;
    for (const std::filesystem::path& part : folder) {
        // A trailing separator shows up as an empty last component and names nothing.
        if (part.empty()) continue;
        while (next != end && next->empty()) ++next;
        if (next == end || *next != part) return false;
        ++next;
        named_any = true;
    }
    return named_any;
}

}  // namespace zorvo
