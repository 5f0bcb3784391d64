/*
 * Checks read_small_file on files of each kind and size in a temporary folder, against a byte
 * limit. Regular files up to the limit are read, and symlinks are followed to their target. Larger
 * files, folders, pipes and missing names each map to their own State. Only a permission refusal
 * fills `problem`, with the system's error text.
 */
#include "core/small_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/temp_dir.h"
#include "support/without_file_overrides.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using State = SmallFileRead::State;

TEST(SmallFile, ReadsOnlyRegularFilesUpToTheLimit) {
    testing::TempDir dir;
    constexpr size_t kLimit = 100;
    std::ofstream(dir / "small") << "{}";
    // Exactly kLimit bytes still reads, while kLimit + 1 is TooLarge, so the limit is inclusive.
    std::ofstream(dir / "at-limit") << std::string(kLimit, 'x');
    std::ofstream(dir / "over-limit") << std::string(kLimit + 1, 'x');
    // Sparse: as large as the oversized settings file that was seen, at no cost to the disk.
    std::ofstream(dir / "huge").close();
    fs::resize_file(dir / "huge", 100'000'000);
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);  // nothing ever writes to it
    // The link is followed and reads as "small", not as NotAFile.
    fs::create_symlink(dir / "small", dir / "link");

    struct Case {
        const char* name;
        State state;
        std::string text;
    };
    const Case cases[] = {
        {"small", State::Read, "{}"},        {"at-limit", State::Read, std::string(kLimit, 'x')},
        {"over-limit", State::TooLarge, ""}, {"huge", State::TooLarge, ""},
        {"folder", State::NotAFile, ""},     {"pipe", State::NotAFile, ""},
        {"link", State::Read, "{}"},         {"missing", State::Missing, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallFileRead found = read_small_file(dir / c.name, kLimit);
        EXPECT_EQ(found.state, c.state);
        EXPECT_EQ(found.text, c.text);
        // None of these outcomes, not even Missing, carries a problem.
        EXPECT_FALSE(found.problem.has_value());
    }
}

TEST(SmallFile, AFileWithoutReadRightIsUnreadableWithTheSystemsText) {
    testing::TempDir dir;
    std::ofstream(dir / "locked") << "{}";
    fs::permissions(dir / "locked", fs::perms::none);
    // The refusal this test expects only happens while the guard is in force, so the ASSERT stops
    // the test rather than letting it report a wrong state.
    testing::WithoutFileOverrides as_a_user;
    ASSERT_TRUE(as_a_user.in_force());
    SmallFileRead found = read_small_file(dir / "locked", 100);
    EXPECT_EQ(found.state, State::Unreadable);
    ASSERT_TRUE(found.problem.has_value());
    EXPECT_EQ(found.problem->text(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace zorvo
