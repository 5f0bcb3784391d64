/*
 * Builds fake process folders in a temporary directory and checks what `ProcProcessList` reads
 * from them and what `detect_game` makes of that. Each `FakeProcess` becomes a folder named by its
 * pid, holding a `comm` and a `cmdline` file only when those fields are set. The first test fixes
 * which names one tree yields and which folders and files are passed over. The parameterised suite
 * then feeds whole trees to `detect_game` and compares the slug it finds, or its absence, with
 * each case's expectation.
 */
#include "platform/linux/proc_process_list.h"

#include <gtest/gtest.h>

#include <fstream>

#include "discord/game_table.h"
#include "support/temp_dir.h"

namespace zorvo {
namespace {

using testing::TempDir;

// An unset `comm` or `cmdline` means that file is never written, which models a process whose
// files vanished between listing and reading.
struct FakeProcess {
    std::string pid;
    std::optional<std::string> comm;     // as the kernel writes it, with its line feed
    std::optional<std::string> cmdline;  // NUL-separated arguments
};

// Binary mode writes embedded NUL bytes and line feeds exactly as given.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The pid folder is created even when neither file is set, so an empty folder such as "99" still
// appears in the listing.
void build_tree(const std::filesystem::path& root, const std::vector<FakeProcess>& processes) {
    for (const auto& p : processes) {
        std::filesystem::create_directories(root / p.pid);
        if (p.comm) write_file(root / p.pid / "comm", *p.comm);
        if (p.cmdline) write_file(root / p.pid / "cmdline", *p.cmdline);
    }
}

using namespace std::string_literals;

// The `s` suffix makes each cmdline a `std::string` that keeps its embedded NULs; a plain literal
// would stop at the first one.
TEST(ProcProcessListTest, GivesCommAndTheBaseNameOfArgvZero) {
    TempDir tmp;
    build_tree(tmp.path(), {
                               {"1", "systemd\n", "/sbin/init\0splash\0"s},
                               {"42", "League of Legen\n", "C:\\Riot\\League of Legends.exe\0"s},
                               {"7", "kthreadd\n", ""},             // kernel thread: no cmdline
                               {"99", std::nullopt, std::nullopt},  // vanished while listed
                               {"self", "bash\n", "bash\0"s},       // not a process folder
                           });
    // The listing follows directory order, which is unspecified, so both vectors are sorted before
    // comparing.
    auto names = ProcProcessList(tmp.path()).image_names();
    std::sort(names.begin(), names.end());
    // The comm names lose their line feed. The argv[0] names keep only the part after the last `/`
    // or `\`. "kthreadd" gives only its comm because its cmdline is empty. "99" gives nothing, and
    // "self" is not a pid folder, so no "bash" appears.
    std::vector<std::string> expected = {"League of Legen", "League of Legends.exe", "init",
                                         "kthreadd", "systemd"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

// A root that does not exist yields an empty list rather than a failure.
TEST(ProcProcessListTest, MissingRootGivesNothing) {
    TempDir tmp;
    EXPECT_TRUE(ProcProcessList(tmp.path() / "absent").image_names().empty());
}

// An unset `slug` means the tree must yield no game; `label` becomes the test's name.
struct TreeCase {
    std::string label;
    std::vector<FakeProcess> processes;
    std::optional<std::string> slug;
};

class DetectFromProcTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(DetectFromProcTest, DetectsTheGame) {
    TempDir tmp;
    build_tree(tmp.path(), GetParam().processes);
    ProcProcessList processes(tmp.path());
    auto game = detect_game(processes);
    // Presence is compared first, so a mismatch stops the test before an unset slug could be
    // dereferenced.
    ASSERT_EQ(game.has_value(), GetParam().slug.has_value());
    if (game) {
        EXPECT_EQ(game->slug, *GetParam().slug);
    }
}

// Besides the wine case, a cut comm alone finds no League, a cut "RobloxPlayerBet" comm still
// finds roblox, two java processes give minecraft, and roblox is expected when minecraft is also
// running.
INSTANTIATE_TEST_SUITE_P(
    Trees, DetectFromProcTest,
    ::testing::Values(
        // comm is cut to 15 characters: the key with spaces is found only through argv[0].
        TreeCase{"wine_league",
                 {{"1", "systemd\n", "/sbin/init\0"s},
                  {"4242", "League of Legen\n", "C:\\Games\\League of Legends.exe\0"s}},
                 "league-of-legends"},
        TreeCase{"comm_only_cut", {{"10", "League of Legen\n", ""}}, std::nullopt},
        TreeCase{"proton_path",
                 {{"10", "GameThread\n", "Z:\\steam\\common\\ELDEN RING\\eldenring.exe\0-x\0"s}},
                 "elden-ring"},
        TreeCase{
            "native_linux", {{"5", "cs2\n", "/home/u/.steam/cs2/linuxsteamrt64/cs2\0"s}}, "cs2"},
        TreeCase{"cut_comm_still_holds_key", {{"5", "RobloxPlayerBet\n", std::nullopt}}, "roblox"},
        TreeCase{"java_minecraft",
                 {{"8", "java\n", "/usr/lib/jvm/bin/java\0-jar\0"s},
                  {"9", "javaw.exe\n", "C:\\jre\\bin\\javaw.exe\0"s}},
                 "minecraft"},
        TreeCase{"roblox_beats_minecraft",
                 {{"1", "Minecraft.Windo\n", "Minecraft.Windows.exe\0"s},
                  {"2", "RobloxPlayerBet\n", "/opt/RobloxPlayerBeta.exe\0"s}},
                 "roblox"},
        TreeCase{"nothing_known",
                 {{"1", "bash\n", "-bash\0"s}, {"2", "Xorg\n", "/usr/bin/Xorg\0"s}},
                 std::nullopt}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace zorvo
