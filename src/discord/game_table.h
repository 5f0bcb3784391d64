#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvo {

class ProcessList;

// Which Discord application a game's activity is published under.
enum class GameAppId { Own, Roblox };

// One row of the built-in game table.
struct KnownGame {
    // Lower-case text looked for inside a process's image name.
    std::string_view process_key;
    // The game's name on the image server, and the key of its picture result.
    std::string_view slug;
    // Shown in the activity.
    std::string_view name;
    // Only the Roblox rows are published under an application of their own.
    GameAppId app_id = GameAppId::Own;

    bool operator==(const KnownGame&) const = default;
};

// The 36 rows; their order decides which game wins when several run.
std::span<const KnownGame> game_table();

// The 28 distinct slugs, in the order of their first row.
std::vector<std::string_view> game_slugs();

// Lower-cases an image name the way full Unicode lower-casing would as far as ASCII keys can
// tell: ASCII letters, plus the two non-ASCII capitals whose lower case holds an ASCII letter
// (KELVIN SIGN becomes "k", LATIN CAPITAL I WITH DOT ABOVE becomes "i" and a combining dot).
// Invalid UTF-8 passes through untouched, so the ASCII part of such a name still matches.
std::string lower_image_name(std::string_view name);

// The first table row, in table order, that any of the image names contains; blank names are
// skipped.
std::optional<KnownGame> match_game(const std::vector<std::string>& image_names);

// Lists the running processes and matches them; a listing that fails finds nothing.
std::optional<KnownGame> detect_game(ProcessList& processes);

}  // namespace zorvo
