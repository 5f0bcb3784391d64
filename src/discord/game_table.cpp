/*
 * Maps running processes to a fixed table of known games. match_game lower-cases each non-blank
 * image name with lower_image_name and returns the first table row whose key is a substring of any
 * of them. game_table and game_slugs expose the rows and their distinct slugs to presence building
 * and the picture check.
 */
#include "discord/game_table.h"

#include <algorithm>
#include <array>

#include "platform/process_list.h"

namespace zorvo {
namespace {

using enum GameAppId;

// Row order is the match priority because match_game walks rows before names. With "cs2.exe" and
// "RobloxPlayerBeta.exe" both running, the Roblox row wins whatever order the processes are listed
// in. Several keys share one slug so that different image names of a game give the same row data.
constexpr std::array<KnownGame, 36> kGames{{
    {"robloxplayer", "roblox", "Roblox", Roblox},
    {"roblox", "roblox", "Roblox", Roblox},
    {"minecraft", "minecraft", "Minecraft", Own},
    {"javaw", "minecraft", "Minecraft", Own},
    {"fortniteclient", "fortnite", "Fortnite", Own},
    {"fortnite", "fortnite", "Fortnite", Own},
    {"valorant", "valorant", "Valorant", Own},
    {"cs2", "cs2", "Counter-Strike 2", Own},
    {"league of legends", "league-of-legends", "League of Legends", Own},
    {"leagueclient", "league-of-legends", "League of Legends", Own},
    {"dota2", "dota-2", "Dota 2", Own},
    {"gta5", "gta-v", "Grand Theft Auto V", Own},
    {"gtav", "gta-v", "Grand Theft Auto V", Own},
    {"r5apex", "apex-legends", "Apex Legends", Own},
    {"overwatch", "overwatch-2", "Overwatch 2", Own},
    {"rainbowsix", "rainbow-six-siege", "Rainbow Six Siege", Own},
    {"rocketleague", "rocket-league", "Rocket League", Own},
    {"destiny2", "destiny-2", "Destiny 2", Own},
    {"starcraft", "starcraft", "StarCraft", Own},
    {"hearthstone", "hearthstone", "Hearthstone", Own},
    {"warframe", "warframe", "Warframe", Own},
    {"terraria", "terraria", "Terraria", Own},
    {"stardewvalley", "stardew-valley", "Stardew Valley", Own},
    {"stardew valley", "stardew-valley", "Stardew Valley", Own},
    {"amongus", "among-us", "Among Us", Own},
    {"among us", "among-us", "Among Us", Own},
    {"palworld", "palworld", "Palworld", Own},
    {"helldivers", "helldivers-2", "Helldivers 2", Own},
    {"baldursgate3", "baldurs-gate-3", "Baldur's Gate 3", Own},
    {"eldenring", "elden-ring", "Elden Ring", Own},
    {"cyberpunk2077", "cyberpunk-2077", "Cyberpunk 2077", Own},
    {"seaofthieves", "sea-of-thieves", "Sea of Thieves", Own},
    {"genshinimpact", "genshin-impact", "Genshin Impact", Own},
    {"deadbydaylight", "dead-by-daylight", "Dead by Daylight", Own},
    {"fall guys", "fall-guys", "Fall Guys", Own},
    {"fallguys", "fall-guys", "Fall Guys", Own},
}};

// An empty name also counts as blank, since all_of holds over no characters.
bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    });
}

}  // namespace

std::span<const KnownGame> game_table() {
    return kGames;
}

std::vector<std::string_view> game_slugs() {
    std::vector<std::string_view> slugs;
    for (const auto& game : kGames) {
        // The linear search keeps each slug at the position of its first row; with 36 rows the
        // quadratic cost is small.
        if (std::find(slugs.begin(), slugs.end(), game.slug) == slugs.end()) {
            slugs.push_back(game.slug);
        }
    }
    return slugs;
}

std::string lower_image_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else if (name.substr(i, 3) == "\xE2\x84\xAA") {  // U+212A KELVIN SIGN
            out += 'k';
            // Skips the two remaining bytes of the three-byte sequence; the loop's ++i passes the
            // first.
            i += 2;
        } else if (name.substr(i, 2) == "\xC4\xB0") {  // U+0130
            out += "i\xCC\x87";
            i += 1;
        } else {
            // Every other byte, non-ASCII included, is copied unchanged.
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::optional<KnownGame> match_game(const std::vector<std::string>& image_names) {
    std::vector<std::string> lowered;
    lowered.reserve(image_names.size());
    for (const auto& name : image_names) {
        if (!is_blank(name)) lowered.push_back(lower_image_name(name));
    }
    for (const auto& game : kGames) {
        for (const auto& name : lowered) {
            // This is a substring test, so "fortniteclient-win64-shipping.exe" matches the key
            // "fortniteclient". The keys are already lower-case, so only the names need lowering.
            if (name.find(game.process_key) != std::string::npos) return game;
        }
    }
    return std::nullopt;
}

std::optional<KnownGame> detect_game(ProcessList& processes) {
    return match_game(processes.image_names());
}

}  // namespace zorvo
