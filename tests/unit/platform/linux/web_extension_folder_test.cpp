/*
 * Checks find_web_extension_folder against a throwaway prefix laid out fresh for each case: a
 * placeholder program file at bin/zorvo, a file named kWebExtensionFile in each folder the case
 * lists, and bare folders otherwise. Each case gets its own TempDir, so no layout leaks into the
 * next, and the expected path is rebuilt under that case's prefix.
 */
#include "platform/linux/web_extension_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;

// The program at <prefix>/bin/zorvo; the library placed (or not) in the folders the cases name.
TEST(WebExtensionFolder, FoundUnderThePrefixOrBesideTheProgramOnly) {
    struct Case {
        const char* name;
        std::vector<std::string> library_in;  // folders under the prefix holding the library
        std::vector<std::string> empty_folders;
        std::string found;  // under the prefix; empty: none
    };
    // The "both" case fixes the order, lib/zorvo/web-extensions before bin/web-extensions; the
    // "folders without the library" and "elsewhere" cases show that a folder counts only at those
    // two places and only when it holds the file.
    const std::vector<Case> cases = {
        {"installed", {"lib/zorvo/web-extensions"}, {}, "lib/zorvo/web-extensions"},
        {"a build", {"bin/web-extensions"}, {}, "bin/web-extensions"},
        {"both: the installed one",
         {"lib/zorvo/web-extensions", "bin/web-extensions"},
         {},
         "lib/zorvo/web-extensions"},
        {"folders without the library", {}, {"lib/zorvo/web-extensions", "bin/web-extensions"}, ""},
        {"elsewhere under the prefix", {"lib/web-extensions", "lib/zorvo"}, {}, ""},
        {"nothing", {}, {}, ""},
    };
    for (const Case& c : cases) {
        testing::TempDir prefix;
        fs::create_directories(prefix / "bin");
        std::ofstream(prefix / "bin" / "zorvo") << "program";
        for (const std::string& folder : c.library_in) {
            fs::create_directories(prefix / folder);
            std::ofstream(prefix / folder / std::string(kWebExtensionFile)) << "library";
        }
        for (const std::string& folder : c.empty_folders) fs::create_directories(prefix / folder);

        std::string found = find_web_extension_folder(prefix / "bin" / "zorvo");
        // An empty expected value means the finder returns an empty string rather than any path;
        // c.name tags the failing case.
        EXPECT_EQ(found, c.found.empty() ? "" : (prefix / c.found).string()) << c.name;
    }
}

}  // namespace
}  // namespace zorvo
