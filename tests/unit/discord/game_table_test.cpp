/*
 * Tests match_game, game_table and game_slugs. MatchGameTest feeds lists of process names to
 * match_game and checks the slug and name of the row found, or that none is found. Rows win in
 * table order, not in process order. Blank names are skipped, stray invalid UTF-8 bytes do not
 * block an ASCII match, and Unicode lower-casing applies. The other tests check that the Roblox
 * application id goes only with the roblox slug. They also check that the 36 table rows yield
 * their distinct slugs in the order each first appears.
 */
#include "discord/game_table.h"

#include <gtest/gtest.h>

#include <set>

#include "support/case_names.h"

namespace zorvo {
namespace {

// slug and name are both set or both empty; the test reads name only after checking slug.
struct MatchCase {
    std::vector<std::string> names;
    std::optional<std::string> slug;
    std::optional<std::string> name;
};

class MatchGameTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchGameTest, FindsTheFirstRowInTableOrder) {
    const MatchCase& c = GetParam();
    auto game = match_game(c.names);
    // A match where none is expected, or the reverse, stops the case before the fields are read.
    ASSERT_EQ(game.has_value(), c.slug.has_value());
    if (game) {
        EXPECT_EQ(game->slug, *c.slug);
        EXPECT_EQ(game->name, *c.name);
    }
}

// Several cases show that matching does not need an exact name. "mycs2tool" finds the cs2 row just
// as "cs2.exe" does, and "javaw" finds minecraft as "javaw.exe" does. "Baldur's Gate 3" itself
// finds nothing while "bg3.exe" finds that game, so matching goes by the table's process entries,
// not by display names.
INSTANTIATE_TEST_SUITE_P(
    Table, MatchGameTest,
    ::testing::Values(
        // The row order decides, not the process order.
        MatchCase{{"Minecraft.Windows.exe", "RobloxPlayerBeta.exe"}, "roblox", "Roblox"},
        MatchCase{{"javaw.exe"}, "minecraft", "Minecraft"},
        MatchCase{{"javaw"}, "minecraft", "Minecraft"},
        MatchCase{{"League of Legends.exe"}, "league-of-legends", "League of Legends"},
        MatchCase{{"LeagueClient.exe"}, "league-of-legends", "League of Legends"},
        MatchCase{{"cs2.exe"}, "cs2", "Counter-Strike 2"},
        MatchCase{{"mycs2tool"}, "cs2", "Counter-Strike 2"},
        MatchCase{{"bash", "StardewValley"}, "stardew-valley", "Stardew Valley"},
        MatchCase{{"Baldur's Gate 3"}, std::nullopt, std::nullopt},
        MatchCase{{"bg3.exe", "BaldursGate3.exe"}, "baldurs-gate-3", "Baldur's Gate 3"},
        MatchCase{{"FallGuys_client.exe"}, "fall-guys", "Fall Guys"},
        // Blank names are skipped; an empty list finds nothing.
        MatchCase{{"", "   ", "\t"}, std::nullopt, std::nullopt},
        MatchCase{{}, std::nullopt, std::nullopt},
        MatchCase{{"bash", "systemd", "Xorg"}, std::nullopt, std::nullopt},
        // Invalid UTF-8 around the name still matches its ASCII part.
        MatchCase{{"\xff\xfeTerraria\x80.exe"}, "terraria", "Terraria"},
        // Non-ASCII capitals whose lower case is ASCII, as Unicode lower-casing gives.
        MatchCase{{"ROC\xE2\x84\xAA"
                   "ETLEAGUE"},
                  "rocket-league",
                  "Rocket League"},
        MatchCase{{"WARFRAME.x64.exe"}, "warframe", "Warframe"}),
    [](const ::testing::TestParamInfo<MatchCase>& info) {
        // gtest wants names made only of letters, digits and underscores, so each process name
        // goes through case_name. The results are joined with "_and_": {"bash", "systemd"} gives
        // case_name("bash") + "_and_" + case_name("systemd"). An empty list is named "no_names".
        std::string name = info.param.names.empty() ? "no_names" : "";
        for (const std::string& process : info.param.names) {
            name += (name.empty() ? "" : "_and_") + testing::case_name(process);
        }
        return name;
    });

TEST(GameTableTest, RobloxRowsAloneCarryTheirOwnApplication) {
    // The studio process matches too, under the shared "roblox" process_key.
    auto studio = match_game({"RobloxStudioBeta.exe"});
    ASSERT_TRUE(studio.has_value());
    EXPECT_EQ(studio->process_key, "roblox");
    EXPECT_EQ(studio->app_id, GameAppId::Roblox);
    // The equality runs both ways over every row: a Roblox app id without the roblox slug fails,
    // and so does the slug without the id.
    for (const auto& game : game_table()) {
        EXPECT_EQ(game.app_id == GameAppId::Roblox, game.slug == "roblox") << game.process_key;
    }
}

TEST(GameTableTest, SlugsComeInTheOrderOfTheirFirstRow) {
    std::vector<std::string_view> expected = {"roblox",
                                              "minecraft",
                                              "fortnite",
                                              "valorant",
                                              "cs2",
                                              "league-of-legends",
                                              "dota-2",
                                              "gta-v",
                                              "apex-legends",
                                              "overwatch-2",
                                              "rainbow-six-siege",
                                              "rocket-league",
                                              "destiny-2",
                                              "starcraft",
                                              "hearthstone",
                                              "warframe",
                                              "terraria",
                                              "stardew-valley",
                                              "among-us",
                                              "palworld",
                                              "helldivers-2",
                                              "baldurs-gate-3",
                                              "elden-ring",
                                              "cyberpunk-2077",
                                              "sea-of-thieves",
                                              "genshin-impact",
                                              "dead-by-daylight",
                                              "fall-guys"};
    // 28 slugs against 36 rows: 8 rows repeat an earlier slug, as both League processes do.
    // game_slugs lists each slug once, at its first row.
    EXPECT_EQ(game_slugs(), expected);
    // Adding or removing a row changes this count even when the slug list stays the same.
    EXPECT_EQ(game_table().size(), 36u);
}

}  // namespace
}  // namespace zorvo
