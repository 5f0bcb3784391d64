/*
 * Checks that `claim_private_folder` creates a missing folder with mode 0700 and accepts an
 * existing folder only when it is a real folder, owned by the given user, with mode 0700. Each
 * case prepares its own path under one temporary directory, named after the case, and then claims
 * it. On success the returned path must equal the folder, and its mode must read 0700. On refusal
 * the error text must name the folder and contain the case's reason. Passing `me + 1` as the owner
 * stands in for another user without changing any file's real owner.
 */
#include "platform/linux/runtime_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <vector>

#include "support/temp_dir.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;

TEST(RuntimeFolder, MadePrivateOrUsedOnlyWhenOursAndPrivate) {
    testing::TempDir temp;
    const uid_t me = ::getuid();
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        uid_t owner;
        const char* refusal;  // empty: used
    };
    const std::vector<Case> cases = {
        {"missing", [](const fs::path&) {}, me, ""},
        {"ours", [](const fs::path& f) { ::mkdir(f.c_str(), 0700); }, me, ""},
        {"another user's", [](const fs::path& f) { ::mkdir(f.c_str(), 0700); }, me + 1,
         "belongs to user"},
        {"open to others",
         [](const fs::path& f) {
             ::mkdir(f.c_str(), 0700);
             ::chmod(f.c_str(), 0777);
         },
         me, "has mode 0777 instead of 0700"},
        {"readable by the group",
         [](const fs::path& f) {
             ::mkdir(f.c_str(), 0700);
             ::chmod(f.c_str(), 0750);
         },
         me, "has mode 0750 instead of 0700"},
        {"a link to a private folder",
         [&](const fs::path& f) {
             ::mkdir((temp / "elsewhere").c_str(), 0700);
             // The link's target is private and ours, so the refusal can only come from the path
             // being a link.
             fs::create_directory_symlink(temp / "elsewhere", f);
         },
         me, "is a symbolic link"},
        {"a file", [](const fs::path& f) { std::ofstream(f) << "x"; }, me, "is not a folder"},
    };
    for (const Case& c : cases) {
        fs::path folder = temp / c.name;
        c.prepare(folder);
        auto claimed = claim_private_folder(folder, c.owner);
        // An empty refusal string marks a case that must succeed.
        if (*c.refusal == '\0') {
            ASSERT_TRUE(claimed.ok()) << c.name << ": " << claimed.error().text();
            EXPECT_EQ(*claimed, folder);
            // `lstat` checks the path itself rather than whatever it might point to.
            struct stat status {};
            ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
            // The 07777 mask keeps the setuid, setgid and sticky bits, so any of those set
            // alongside 0700 would also fail.
            EXPECT_EQ(status.st_mode & 07777, 0700u) << c.name;
        } else {
            ASSERT_FALSE(claimed.ok()) << c.name;
            // The refusal must name the folder, so a user can tell which path was rejected.
            EXPECT_NE(claimed.error().text().find(folder.string()), std::string::npos)
                << claimed.error().text();
            EXPECT_NE(claimed.error().text().find(c.refusal), std::string::npos)
                << claimed.error().text();
        }
    }
}

}  // namespace
}  // namespace zorvo
