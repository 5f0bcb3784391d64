/*
 * Checks path_is_within over a table of path and folder pairs. Components are compared whole, so
 * "/a/bc" is not inside "/a/b". Trailing slashes on either side never change the answer. The root
 * holds any absolute path, and empty or relative inputs are never within.
 */
#include "core/path_within.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorvo {
namespace {

TEST(PathWithin, ComparesWholeComponentsWhateverTheTrailingSeparators) {
    struct Case {
        const char* path;
        const char* folder;
        bool within;
    };
    const std::vector<Case> cases = {
        {"/a/b/c.mp4", "/a/b", true}, {"/a/b/c.mp4", "/a/b/", true}, {"/a/b", "/a/b", true},
        {"/a/b", "/a/b/", true},      {"/a/b/", "/a/b", true},       {"/a/b/", "/a/b/", true},
        {"/a", "/a/b/", false},       {"/a/", "/a/b/", false},       {"/a/bc", "/a/b", false},
        {"/a/bc", "/a/b/", false},    {"/x/b/c", "/a/b", false},     {"/", "/a", false},
        {"/a/b", "/", true},          {"/a/b", "", false},           {"", "/a", false},
        {"a/b", "/a", false},
    };
    for (const Case& c : cases) {
        // Streaming the pair into the failure message names the case that broke.
        EXPECT_EQ(path_is_within(c.path, c.folder), c.within) << c.path << " in " << c.folder;
    }
}

}  // namespace
}  // namespace zorvo
