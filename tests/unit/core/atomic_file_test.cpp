#include "core/atomic_file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace zorvo {
namespace {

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

}  // namespace
}  // namespace zorvo
