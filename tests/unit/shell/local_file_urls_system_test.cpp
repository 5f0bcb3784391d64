// Local files with names full of what addresses and ffmpeg give a meaning to, through the real
// program's roads: the thumbnail a card shows, the picture or video the capture toast and the
// clip editor load (asset scheme and loopback media server), and the editor's preview copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell_system_fixture.h"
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

}  // namespace
}  // namespace zorvo
