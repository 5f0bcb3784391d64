// Local files with names full of what addresses and ffmpeg give a meaning to, through the real
// program's roads: the thumbnail a card shows, the picture or video the capture toast and the
// clip editor load (asset scheme and loopback media server), and the editor's preview copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "shell_system_fixture.h"
#include "support/exif_photo.h"
#include "support/test_clip.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using testing::BridgeSystem;

// For one path, what each road gave: "WxH" of what loaded, or why nothing did. `encoded` holds
// the characters of the asset address after its prefix that are not percent-escapes or
// unreserved (empty when the path was encoded completely).
constexpr const char* kProbeScript = R"JS(
const [path, kind, done] = arguments;
const native = window.__zorvoNative;
const deadline = (promise) =>
  Promise.race([promise, new Promise((resolve) => setTimeout(() => resolve("timeout"), 30000))]);
const picture = (url) => deadline(new Promise((resolve) => {
  const image = new Image();
  image.onload = () => resolve(image.naturalWidth + "x" + image.naturalHeight);
  image.onerror = () => resolve("error");
  image.src = url;
}));
const video = (url) => deadline(new Promise((resolve) => {
  const element = document.createElement("video");
  element.muted = true;
  element.preload = "metadata";
  element.onloadedmetadata = () => resolve(element.videoWidth + "x" + element.videoHeight);
  element.onerror = () => resolve("error " + (element.error ? element.error.code : ""));
  element.src = url;
}));
const answer = (name) => native.invoke(name, { path }).then((value) => value, (e) => null);
(async () => {
  const out = {};
  const prefix = "zorvo-asset://localhost/";
  out.encoded = native.assetUrl(path).slice(prefix.length).replace(/%[0-9A-F]{2}|[A-Za-z0-9._~-]/g, "");
  const thumb = await answer("local_thumbnail");
  out.thumbnail = thumb === null ? "no thumbnail" : await picture(native.assetUrl(thumb));
  if (kind === "picture") {
    out.file = await picture(native.assetUrl(path));
  } else {
    if (kind === "video") out.file = await video(native.mediaUrl(path));
    const playable = await answer("prepare_preview");
    out.preview = playable === null ? "no preview" : await video(native.mediaUrl(playable));
    out.copied = playable !== null && playable !== path;
  }
  done(JSON.stringify(out));
})();
)JS";

enum class Kind { Picture, Video, Hevc };

TEST_F(BridgeSystem, EveryNameGetsItsThumbnailPictureVideoAndPreview) {
    // Thumbnails and the preview copy are made while the script waits.
    ASSERT_TRUE(driver->set_script_timeout(std::chrono::minutes(3)));
    auto media = desktop.folder() / "home" / "Videos" / "Zorvo";
    fs::create_directories(media);
    // Made under plain names and copied to the others, so that no tool reads these names.
    auto made = desktop.folder() / "made";
    fs::create_directories(made);
    testing::TestClip still;
    still.one_frame = true;
    testing::TestClip clip;
    clip.seconds = 1;
    clip.tone_hz = 0;
    ASSERT_EQ(testing::make_test_clip(still, made / "still.png").exit_code, 0);
    ASSERT_EQ(testing::make_test_clip(clip, made / "clip.mp4").exit_code, 0);
    auto hevc = desktop.run(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", testing::picture_source(clip), "-c:v",
         "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p", (made / "hevc.mp4").string()},
        std::chrono::minutes(5));
    ASSERT_EQ(hevc.exit_code, 0) << hevc.output;

    const std::pair<std::string, Kind> cases[] = {
        {"a&b<c>%20#hash?.png", Kind::Picture},
        {"shot%03d.png", Kind::Picture},
        {"q \"double\" 'single' +plus&amp=1;x(1)!*.png", Kind::Picture},
        {"café ñandú 日本 🎬.png", Kind::Picture},
        {std::string(196, 'n') + ".png", Kind::Picture},
        {"clip%d #1?.mp4", Kind::Video},
        {"100% & 50%25 <b> 'q' \"dq\" é.mp4", Kind::Video},
        {"hevc %20#?&+ é.mp4", Kind::Hevc},
    };
    const std::string whole = "\"320x240\"";
    for (const auto& [name, kind] : cases) {
        SCOPED_TRACE(name);
        fs::path base = kind == Kind::Picture ? made / "still.png"
                        : kind == Kind::Video ? made / "clip.mp4"
                                              : made / "hevc.mp4";
        fs::copy_file(base, media / name);
        std::string path = (media / name).string();
        auto probed = driver->execute(std::string(kProbeScript), true,
                                      Json::array({path, kind == Kind::Picture ? "picture"
                                                         : kind == Kind::Video ? "video"
                                                                               : "hevc"}));
        ASSERT_TRUE(probed && probed->is_string()) << driver->last_error();
        Json got = Json::parse(probed->get<std::string>());
        EXPECT_EQ(got["encoded"], "") << "left as it was in the asset address";
        EXPECT_EQ(got["thumbnail"], "480x360");
        if (kind == Kind::Hevc) {
            EXPECT_EQ(got["copied"], true);
        } else {
            EXPECT_EQ(got["file"], "320x240");
        }
        if (kind != Kind::Picture) {
            EXPECT_EQ(got["preview"], "320x240");
        }
    }
}

// For one photo: "WxH" of the photo as the page shows it, of its thumbnail, and of what the
// editor's save without edits made of it.
constexpr const char* kPhotoScript = R"JS(
const [path, done] = arguments;
const native = window.__zorvoNative;
const picture = (url) => new Promise((resolve) => {
  const image = new Image();
  image.onload = () => resolve(image.naturalWidth + "x" + image.naturalHeight);
  image.onerror = () => resolve("error");
  image.src = url;
});
const size = (answer) => answer.then((made) => picture(native.assetUrl(made)), (e) => String(e));
(async () => {
  const spec = { start: 0, end: 0, isImage: true };
  done(JSON.stringify({
    shown: await picture(native.assetUrl(path)),
    thumbnail: await size(native.invoke("local_thumbnail", { path })),
    saved: await size(native.invoke("export_clip", { path, spec, upload: false })),
  }));
})();
)JS";

// The page turns a photo by its EXIF orientation only where the tag is well formed; the
// thumbnail and the save turn it exactly as the page shows it, however the tag is written.
TEST_F(BridgeSystem, APhotoIsTheSameWayUpOnThePageInItsThumbnailAndItsSave) {
    ASSERT_TRUE(driver->set_script_timeout(std::chrono::minutes(2)));
    auto media = desktop.folder() / "home" / "Videos" / "Zorvo";
    fs::create_directories(media);
    using testing::OrientationTag;
    struct Case {
        const char* name;
        OrientationTag tag;
        // "WxH" of the 64x40 photo as the page shows it.
        const char* shown;
    };
    const Case cases[] = {
        {"short 6", {6, testing::kExifShort, 1, false}, "40x64"},
        {"short 8, big-endian", {8, testing::kExifShort, 1, true}, "40x64"},
        {"slong 6", {6, testing::kExifSlong, 1, false}, "64x40"},
        {"long 6", {6, testing::kExifLong, 1, true}, "64x40"},
        {"short 6, two values", {6, testing::kExifShort, 2, false}, "64x40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path photo = media / (std::string(c.name) + ".jpg");
        auto made = testing::make_exif_photo(photo, c.tag);
        ASSERT_EQ(made.exit_code, 0) << made.output;
        auto probed = driver->execute(kPhotoScript, true, Json::array({photo.string()}));
        ASSERT_TRUE(probed && probed->is_string()) << driver->last_error();
        Json got = Json::parse(probed->get<std::string>());
        const std::string shown = c.shown;
        EXPECT_EQ(got["shown"], shown);
        EXPECT_EQ(got["saved"], shown);
        EXPECT_EQ(got["thumbnail"], std::string(shown == "40x64" ? "480x768" : "480x300"));
    }
}

// Lists the local files as the main page does and answers, for each entry, its path and the
// "WxH" of its thumbnail and of the file itself as the page loads them.
constexpr const char* kListScript = R"JS(
const [done] = arguments;
const native = window.__zorvoNative;
const picture = (url) => new Promise((resolve) => {
  const image = new Image();
  image.onload = () => resolve(image.naturalWidth + "x" + image.naturalHeight);
  image.onerror = () => resolve("error");
  image.src = url;
});
(async () => {
  const out = [];
  for (const entry of await native.invoke("list_local_files")) {
    const thumb = await native.invoke("local_thumbnail", { path: entry.path }).catch(() => null);
    out.push({
      path: entry.path,
      thumbnail: thumb === null ? "no thumbnail" : await picture(native.assetUrl(thumb)),
      file: await picture(native.assetUrl(entry.path)),
    });
  }
  done(JSON.stringify(out));
})();
)JS";

// Deletes each path as a card's Delete does; answers "deleted" or the first refusal.
constexpr const char* kDeleteScript = R"JS(
const [paths, done] = arguments;
Promise.all(paths.map((path) => window.__zorvoNative.invoke("delete_local_file", { path })))
  .then(() => done("deleted"), (e) => done(String(e)));
)JS";

TEST_F(BridgeSystem, NamesThatAreNotUtf8AreShownAndDeletedAsThemselves) {
    ASSERT_TRUE(driver->set_script_timeout(std::chrono::minutes(2)));
    auto media = desktop.folder() / "home" / "Videos" / "Zorvo";
    fs::create_directories(media);
    auto made = desktop.folder() / "made";
    fs::create_directories(made);
    testing::TestClip wide;
    wide.one_frame = true;
    testing::TestClip square = wide;
    square.width = square.height = 160;
    ASSERT_EQ(testing::make_test_clip(wide, made / "wide.png").exit_code, 0);
    ASSERT_EQ(testing::make_test_clip(square, made / "square.png").exit_code, 0);
    // Each wide picture has a square neighbour whose name reads the same as text: the bytes
    // ff fe beside U+FFFD twice, and "café" beside "cafè", both in Latin-1.
    const std::string picked[] = {"\xFF\xFE.png", "caf\xE9.png"};
    const std::string neighbours[] = {"\xEF\xBF\xBD\xEF\xBF\xBD.png", "caf\xE8.png"};
    for (const std::string& name : picked) fs::copy_file(made / "wide.png", media / name);
    for (const std::string& name : neighbours) fs::copy_file(made / "square.png", media / name);

    auto listed = driver->execute(kListScript, true, Json::array());
    ASSERT_TRUE(listed && listed->is_string()) << driver->last_error();
    Json entries = Json::parse(listed->get<std::string>());
    ASSERT_EQ(entries.size(), 4u) << entries.dump();
    std::set<std::string> paths;
    std::multiset<std::string> loaded;
    Json wide_paths = Json::array();
    for (const Json& entry : entries) {
        paths.insert(entry["path"].get<std::string>());
        std::string file = entry["file"].get<std::string>();
        loaded.insert(file);
        // Each thumbnail was made from the file the entry shows, 480 wide.
        EXPECT_EQ(entry["thumbnail"].get<std::string>(), file == "320x240" ? "480x360" : "480x480")
            << entry.dump();
        if (file == "320x240") wide_paths.push_back(entry["path"]);
    }
    EXPECT_EQ(paths.size(), 4u);
    EXPECT_EQ(loaded, (std::multiset<std::string>{"160x160", "160x160", "320x240", "320x240"}));

    auto deleted = driver->execute(kDeleteScript, true, Json::array({wide_paths}));
    ASSERT_TRUE(deleted) << driver->last_error();
    EXPECT_EQ(*deleted, "deleted");
    for (const std::string& name : picked) EXPECT_FALSE(fs::exists(media / name)) << name;
    for (const std::string& name : neighbours) EXPECT_TRUE(fs::exists(media / name)) << name;
}

}  // namespace
}  // namespace zorvo
