#include "core/atomic_file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/without_file_overrides.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporary) {
    testing::TempDir dir;
    auto path = dir / "f.json";
    ASSERT_TRUE(write_file_atomically(path, "old").ok());
    ASSERT_TRUE(write_file_atomically(path, "new text").ok());
    EXPECT_EQ(*read_file(path), "new text");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(AtomicFile, MissingFolderIsAnIoError) {
    testing::TempDir dir;
    auto status = write_file_atomically(dir / "missing/f.json", "x");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text(), "No such file or directory (os error 2)");
    EXPECT_FALSE(read_file(dir / "nothing").ok());
}

// The move that stands in for a rename refusing to replace, on file systems without one: a file
// ends under exactly one of its names, whatever step fails.
TEST(AtomicFile, AMoveByLinkLeavesTheFileUnderOneNameOnly) {
    struct Case {
        const char* name;
        bool to_taken;          // something already has the new name
        bool from_folder_open;  // the old name can be removed
        std::string error;      // empty: moved
    };
    const Case cases[] = {
        {"moved", false, true, ""},
        {"the new name is taken", true, true, "File exists (os error 17)"},
        {"the old name cannot be removed", false, false, "Permission denied (os error 13)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        fs::create_directories(dir / "from");
        fs::create_directories(dir / "to");
        const fs::path from = dir / "from/f";
        const fs::path to = dir / "to/f";
        ASSERT_TRUE(write_file_atomically(from, "moving").ok());
        if (c.to_taken) {
            ASSERT_TRUE(write_file_atomically(to, "there first").ok());
        }
        if (!c.from_folder_open) {
            fs::permissions(dir / "from", fs::perms::owner_read | fs::perms::owner_exec);
        }
        {
            testing::WithoutFileOverrides as_a_user;
            ASSERT_TRUE(as_a_user.in_force());
            Status moved = move_by_link(from, to);
            EXPECT_EQ(moved.ok() ? "" : moved.error().text(), c.error);
        }
        fs::permissions(dir / "from", fs::perms::owner_all);
        const bool moved = c.error.empty();
        EXPECT_EQ(read_file(moved ? to : from).value_or("<missing>"), "moving");
        EXPECT_EQ(fs::exists(from), !moved);
        EXPECT_EQ(fs::exists(to), moved || c.to_taken);
        EXPECT_EQ(c.to_taken ? *read_file(to) : "", c.to_taken ? "there first" : "");
    }
}

}  // namespace
}  // namespace zorvo
