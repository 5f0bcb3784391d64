/*
 * Checks the autostart entry against a scratch config folder. Enabling writes a desktop entry
 * under its autostart folder, with the program path quoted in Exec, and disabling removes it.
 * Disabling twice still succeeds. Awkward path characters are escaped, and a plain file standing
 * where the folder should be makes enabling fail.
 */
#include "platform/linux/xdg_autostart.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/atomic_file.h"
#include "support/temp_dir.h"

namespace zorvo {
namespace {

TEST(XdgAutostart, EnableWritesTheEntryAndDisableRemovesIt) {
    testing::TempDir temp;
    XdgAutostart autostart(temp.path() / "config", "/opt/zorvo/bin/zorvo");
    EXPECT_FALSE(autostart.is_enabled());
    ASSERT_TRUE(autostart.enable());
    EXPECT_TRUE(autostart.is_enabled());
    EXPECT_EQ(autostart.entry_path(),
              temp.path() / "config" / "autostart" / "app.zorvo.capture.desktop");
    auto text = read_file(autostart.entry_path());
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Exec=\"/opt/zorvo/bin/zorvo\"\n"), std::string::npos);
    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(autostart.is_enabled());
    EXPECT_TRUE(autostart.disable());  // already off
}

TEST(XdgAutostart, ExecQuotesAwkwardPaths) {
    std::string text = XdgAutostart::entry_text("/home/a b/$x/100%/zorvo");
    // In the file, $x must appear as \\$x (four backslashes in the C++ literal give two), and 100%
    // must appear as 100%%. The space stays unescaped inside the quotes.
    EXPECT_NE(text.find("Exec=\"/home/a b/\\\\$x/100%%/zorvo\"\n"), std::string::npos) << text;
}

TEST(XdgAutostart, UnwritableFolderIsAnError) {
    testing::TempDir temp;
    std::filesystem::create_directories(temp.path() / "config");
    // The file takes the autostart folder's name, so the folder cannot be created and enable must
    // report failure instead of succeeding.
    std::ofstream(temp.path() / "config" / "autostart") << "a file in the way";
    XdgAutostart autostart(temp.path() / "config", "/usr/bin/zorvo");
    EXPECT_FALSE(autostart.enable());
}

}  // namespace
}  // namespace zorvo
