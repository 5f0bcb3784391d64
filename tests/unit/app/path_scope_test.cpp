/*
 * Tests which paths the page file places admit through open_checked_file, and how
 * lies_within_roots treats a root written with a trailing separator. The first test builds a tree
 * under the app's temp folder: a media folder, the app's data and config folders, a home Pictures
 * folder, and links that cross between them. Each case names a path and either the real path it
 * must resolve to or none when it must be refused. Every named file is created before the places
 * are read, so a refusal comes from where the file lies, not from its absence. The media folder
 * itself must be refused as NotAFile, and no refusal may be Missing.
 */
#include "app/path_scope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "app/checked_file.h"
#include "support/fake_app.h"
#include "support/opening_refusal.h"
#include "support/temp_dir.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using testing::FakeApp;
using testing::refusal_of;

TEST(FileScope, AdmitsOurFoldersAndRefusesTheRest) {
    FakeApp app;
    const fs::path t = app.temp.path();
    fs::create_directories(t / "Videos/Zorvo/sub");
    fs::create_directories(t / "data/app.zorvo.capture/thumbs");
    fs::create_directories(t / "config/app.zorvo.capture");
    fs::create_directories(t / "home/Pictures");
    // A sibling whose name only starts with the media folder's name. Its a.mp4 must be refused, so
    // the root has to match by whole path components, not by string prefix.
    fs::create_directories(t / "Videos/ZorvoOther");
    std::ofstream(t / "Videos/Zorvo/a.mp4") << "x";
    std::ofstream(t / "home/Pictures/p.png") << "x";
    // The config folder holds a key file and is never admitted, either directly or through ".."
    // from the media folder.
    std::ofstream(t / "config/app.zorvo.capture/tavix-key") << "secret";
    // The local data folder also holds secrets and the web view's storage, never the pages'.
    fs::create_directories(t / "data/app.zorvo.capture/webview/localstorage");
    fs::create_directories(t / "data/app.zorvo.capture/buffer");
    std::ofstream(t / "data/app.zorvo.capture/wrap-key") << "secret";
    std::ofstream(t / "data/app.zorvo.capture/webview/localstorage/zorvo.sqlite3") << "db";
    // A link inside the media folder that points at the key file.
    fs::create_symlink(t / "config/app.zorvo.capture/tavix-key", t / "Videos/Zorvo/link.mp4");
    // A link from outside the admitted folders into thumbs. The expected real path is inside
    // thumbs, so a path is judged by where it resolves.
    fs::create_symlink(t / "data/app.zorvo.capture/thumbs", t / "home/Pictures/thumbs-link");

    struct Case {
        std::string path;
        std::optional<fs::path> resolved;  // none: refused
    };
    // Each file a case names is there, so that the place is judged, not a missing file; the two
    // folders stay folders.
    const std::vector<fs::path> folders = {t / "Videos/Zorvo", t / "data/app.zorvo.capture"};
    // The expectations admit the media folders (including home/Movies/Zorvo) and, inside the data
    // folder, only thumbs, captures, preview and recordings. Refused are the keys, buffer,
    // webview, webview-cache, the data folder itself, the look-alike thumbsX, relative paths,
    // empty paths and /etc/passwd.
    const std::vector<Case> cases = {
        {(t / "Videos/Zorvo/a.mp4").string(), t / "Videos/Zorvo/a.mp4"},
        {(t / "Videos/Zorvo/sub/../a.mp4").string(), t / "Videos/Zorvo/a.mp4"},
        {(t / "Videos/Zorvo/not-yet.mp4").string(), t / "Videos/Zorvo/not-yet.mp4"},
        {(t / "data/app.zorvo.capture/thumbs/x.jpg").string(),
         t / "data/app.zorvo.capture/thumbs/x.jpg"},
        {(t / "home/Movies/Zorvo/m.mov").string(), t / "home/Movies/Zorvo/m.mov"},
        {(t / "home/Pictures/thumbs-link/x.jpg").string(),
         t / "data/app.zorvo.capture/thumbs/x.jpg"},
        {(t / "Videos/Zorvo").string(), t / "Videos/Zorvo"},
        {(t / "home/Pictures/p.png").string(), std::nullopt},
        {(t / "config/app.zorvo.capture/tavix-key").string(), std::nullopt},
        {(t / "Videos/Zorvo/../../config/app.zorvo.capture/tavix-key").string(), std::nullopt},
        {(t / "Videos/Zorvo/link.mp4").string(), std::nullopt},
        {(t / "Videos/ZorvoOther/a.mp4").string(), std::nullopt},
        {(t / "data/app.zorvo.capture/captures/freeze.png").string(),
         t / "data/app.zorvo.capture/captures/freeze.png"},
        {(t / "data/app.zorvo.capture/preview/p.mp4").string(),
         t / "data/app.zorvo.capture/preview/p.mp4"},
        {(t / "data/app.zorvo.capture/recordings/r/audio-mic.wav").string(),
         t / "data/app.zorvo.capture/recordings/r/audio-mic.wav"},
        {(t / "data/app.zorvo.capture/wrap-key").string(), std::nullopt},
        {(t / "data/app.zorvo.capture/thumbs/../wrap-key").string(), std::nullopt},
        {(t / "data/app.zorvo.capture/webview/localstorage/zorvo.sqlite3").string(), std::nullopt},
        {(t / "data/app.zorvo.capture/webview-cache/x").string(), std::nullopt},
        {(t / "data/app.zorvo.capture/buffer/seg-1.mp4").string(), std::nullopt},
        {(t / "data/app.zorvo.capture").string(), std::nullopt},
        {(t / "data/app.zorvo.capture/thumbsX/x.jpg").string(), std::nullopt},
        {"Videos/Zorvo/a.mp4", std::nullopt},
        {"", std::nullopt},
        {"/etc/passwd", std::nullopt},
    };
    for (const Case& c : cases) {
        // Admitted cases create their resolved path, and refused ones the path as written. That
        // way a refused file exists too, and its refusal cannot come from a missing file.
        const fs::path file = c.resolved.value_or(fs::path(c.path));
        // Relative and empty paths are skipped so nothing is made in the working folder. The two
        // folders in the list stay folders.
        if (file.is_absolute() &&
            std::find(folders.begin(), folders.end(), file) == folders.end()) {
            // weakly_canonical removes ".." before the parent is made. For example,
            // Videos/Zorvo/../../config/... makes config/app.zorvo.capture, which already exists.
            fs::create_directories(fs::weakly_canonical(file).parent_path());
            if (!fs::exists(file)) std::ofstream(file) << "x";
        }
    }
    // Read only after the tree exists, as the places may be resolved against it.
    const FilePlaces places = page_file_places(app.handle());
    for (const Case& c : cases) {
        FileOpening opened = open_checked_file(places, c.path);
        // Among the resolved paths, only the media folder appears in folders; the data folder case
        // expects a refusal and goes to the last branch.
        const bool folder =
            c.resolved && std::find(folders.begin(), folders.end(), *c.resolved) != folders.end();
        if (folder) {
            EXPECT_EQ(refusal_of(opened), FileRefusal::NotAFile) << c.path;
        } else if (c.resolved) {
            const auto* file = std::get_if<CheckedFile>(&opened);
            // When no file was handed out, the refusal is printed as its number.
            ASSERT_NE(file, nullptr) << c.path << ": " << int(*refusal_of(opened));
            EXPECT_EQ(file->real_path, *c.resolved) << c.path;
        } else {
            EXPECT_FALSE(std::holds_alternative<CheckedFile>(opened)) << c.path;
            // A refused path that exists must be refused for its place. Missing here would mean
            // the location check never ran.
            EXPECT_NE(refusal_of(opened), FileRefusal::Missing) << c.path;
        }
    }
}

// Folders written with a trailing separator (one not made yet keeps it through canonicalising)
// hold the same paths as without it.
TEST(FileScope, ARootWithATrailingSeparatorHoldsItselfAndWhatIsBeneath) {
    testing::TempDir temp;
    // Appending an empty part adds a trailing separator. Because the folder does not exist,
    // canonicalising keeps that separator.
    const fs::path root = temp.path() / "not-made-yet" / "";
    for (const auto& [path, inside] : std::vector<std::pair<fs::path, bool>>{
             {temp.path() / "not-made-yet", true},
             {temp.path() / "not-made-yet" / "a.mp4", true},
             {temp.path(), false},
             {temp.path() / "not-made-yet-2", false},
         }) {
        EXPECT_EQ(lies_within_roots(path, {root}), inside) << path;
    }
}

}  // namespace
}  // namespace zorvo
