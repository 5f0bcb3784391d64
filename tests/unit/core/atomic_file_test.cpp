/*
 * Tests whole-file writes and moves of files between names. A second write replaces the first and
 * leaves no temporary file beside it. A missing folder gives the OS error text. A move by link or
 * a durable move ends with the file under one name only, and refuses a name that is taken. A
 * placement must survive a simulated power cut: inside the support/power_cut.h harness, one branch
 * writes, places and cuts power, and the other checks what the disk kept.
 */
#include "core/atomic_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "support/case_names.h"
#include "support/power_cut.h"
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
    // Exactly one entry in the folder: the temporary file used for the write is gone once it
    // returns.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(AtomicFile, MissingFolderIsAnIoError) {
    testing::TempDir dir;
    auto status = write_file_atomically(dir / "missing/f.json", "x");
    ASSERT_FALSE(status.ok());
    // A missing folder surfaces as the ENOENT text, in the same "(os error N)" form as fmt_error.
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
            // Without write permission on "from", its entry cannot be unlinked, so the move's last
            // step fails after the link to the new name may already exist.
            fs::permissions(dir / "from", fs::perms::owner_read | fs::perms::owner_exec);
        }
        {
            // The move runs only while as_a_user is in force; the assertion stops the case if that
            // state could not be set up.
            testing::WithoutFileOverrides as_a_user;
            ASSERT_TRUE(as_a_user.in_force());
            Status moved = move_by_link(from, to);
            EXPECT_EQ(moved.ok() ? "" : moved.error().text(), c.error);
        }
        // Write permission comes back so the checks below can read, and TempDir can remove the
        // folder.
        fs::permissions(dir / "from", fs::perms::owner_all);
        const bool moved = c.error.empty();
        // Whichever name should hold the file must give "moving"; "<missing>" makes a vanished
        // file fail with a readable value.
        EXPECT_EQ(read_file(moved ? to : from).value_or("<missing>"), "moving");
        EXPECT_EQ(fs::exists(from), !moved);
        // The new name exists if the move went through, or if another file held it from the start.
        EXPECT_EQ(fs::exists(to), moved || c.to_taken);
        EXPECT_EQ(c.to_taken ? *read_file(to) : "", c.to_taken ? "there first" : "");
    }
}

// Writes the text into a new file, as a program does before it places it: not flushed.
void write_unsynced(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    // The stream is neither flushed nor synced before it closes at the end of this statement, so
    // only the placement under test can make the text durable.
    std::ofstream(file, std::ios::binary) << text;
}

TEST(AtomicFile, AMoveRefusesATakenNameAndLeavesBothFilesAsTheyWere) {
    testing::TempDir dir;
    write_unsynced(dir / "from/f", "moving");
    write_unsynced(dir / "to/f", "there first");
    // With the target name taken, move_durably must fail with EEXIST and change neither file.
    Status moved = move_durably(dir / "from/f", dir / "to/f");
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().text(), "File exists (os error 17)");
    EXPECT_EQ(read_file(dir / "from/f").value_or("<missing>"), "moving");
    EXPECT_EQ(read_file(dir / "to/f").value_or("<missing>"), "there first");
}

// A placement on a disk that loses power seconds later (support/power_cut.h): the placed file is
// there, whole, and its source is gone.
struct Placement {
    std::string name;
    // Where the file is written first: on the disk, or elsewhere on another file system.
    std::string from;
    bool from_the_disk = true;
    std::string to;
    std::function<Status(const fs::path& from, const fs::path& to)> place;
};

// gtest calls this to print a parameter, so a failure names the case rather than dumping its
// bytes.
void PrintTo(const Placement& placement, std::ostream* out) {
    *out << placement.name;
}

class DurablePlacement : public ::testing::TestWithParam<Placement> {};

constexpr const char* kPlacedText = "placed whole";

TEST_P(DurablePlacement, ThePlacedFileOutlivesAPowerCutWhole) {
    const Placement& placement = GetParam();
    testing::TempDir after;
    testing::TempDir notes;
    if (auto run = testing::on_disk_that_loses_power(after.path(), notes.path())) {
        const fs::path from = (placement.from_the_disk ? run->disk : run->notes) / placement.from;
        const fs::path to = run->disk / placement.to;
        fs::create_directories(to.parent_path());
        write_unsynced(from, kPlacedText);
        ASSERT_TRUE(placement.place(from, to).ok());
        // The source is already gone before power is cut, so the placement did not leave a copy
        // behind.
        EXPECT_FALSE(fs::exists(from));
        testing::cut_power(run->disk);
        return;
    }
    // When the harness gives no run, this branch checks the surviving disk in `after`; it checks
    // nothing if the part before failed or was skipped.
    if (HasFailure() || IsSkipped()) return;
    EXPECT_EQ(read_file(after / placement.to).value_or("<missing>"), kPlacedText);
    // Only a source on the disk under test can be checked after the cut; one on the notes file
    // system is not in `after`.
    if (placement.from_the_disk) {
        EXPECT_FALSE(fs::exists(after / placement.from));
    }
}

INSTANTIATE_TEST_SUITE_P(Placements, DurablePlacement,
                         ::testing::Values(Placement{"from another folder", "data/sound.wav", true,
                                                     "videos/sound.wav",
                                                     [](const fs::path& from, const fs::path& to) {
                                                         // IfTaken::Refuse: the placement may not overwrite a
                                                         // file that already has the name.
                                                         return place_durably(from, to,
                                                                              IfTaken::Refuse);
                                                     }},
                                           Placement{"moved from another folder", "data/sound.wav",
                                                     true, "videos/sound.wav", move_durably},
                                           Placement{"moved from another file system", "sound.wav",
                                                     false, "videos/sound.wav", move_durably}),
                         [](const ::testing::TestParamInfo<Placement>& info) {
                             return testing::case_name(info.param.name);
                         });

}  // namespace
}  // namespace zorvo
