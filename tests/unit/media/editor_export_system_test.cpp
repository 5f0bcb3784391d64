// The clip editor's export specification, as the pages build it for a scripted session
// (ui/tests/fixtures/editor-session.spec.json, checked by the pages' own tests), rendered by
// the real exporter on a small MP4 made here.
#include <gtest/gtest.h>

#include <fstream>

#include "app/app_folders.h"
#include "core/json.h"
#include "media/edit_spec.h"
#include "media/export_clip.h"
#include "media/thumbnails.h"
#include "platform/linux/posix_process_runner.h"
#include "support/fake_app.h"
#include "support/folder_listing.h"
#include "support/small_file_system.h"
#include "support/test_clip.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using testing::files_in;

ProcessOutcome run(PosixProcessRunner& runner, const std::string& program,
                   std::vector<std::string> args) {
    auto outcome = runner.run({program, std::move(args), std::chrono::seconds(120)});
    EXPECT_TRUE(outcome.ok());
    return outcome.ok() ? *outcome : ProcessOutcome{};
}

TEST(EditorExport, TheEditorsSpecificationRendersAsTheEditorShowedIt) {
    PosixProcessRunner runner;
    testing::FakeApp app;
    app.processes.delegate = &runner;
    fs::path media = videos_folder(app.handle()).value();
    fs::path source = media / "review.mp4";
    testing::TestClip blue;
    blue.picture = "color=c=blue";
    auto made = testing::make_test_clip(blue, source);
    ASSERT_EQ(made.exit_code, 0) << made.output;

    std::ifstream in(fs::path(ZORVO_SOURCE_DIR) / "ui/tests/fixtures/editor-session.spec.json");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto parsed = parse_json(text);
    ASSERT_TRUE(parsed) << parsed.error().text();
    auto spec = read_edit_spec(parsed->value);
    ASSERT_TRUE(spec) << spec.error().text();

    auto out = export_clip(app.handle(), source.string(), *spec, false);
    ASSERT_TRUE(out) << out.error().text();

    // Rotated to 240x320, cropped to 120x192; 2 s kept at double speed last 1 s.
    auto probe = run(runner, "ffprobe",
                     {"-v", "error", "-select_streams", "v:0", "-show_entries",
                      "stream=width,height:format=duration", "-of", "json", *out});
    Json info = Json::parse(probe.out);
    EXPECT_EQ(info["streams"][0]["width"], 120);
    EXPECT_EQ(info["streams"][0]["height"], 192);
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 1.0, 0.15);

    // The green rectangle sits over the blue picture where the editor drew it: at (84, 128) in
    // the rotated frame, 48 x 57.6, so around (84, 125) of the cropped output.
    auto frame = run(
        runner, "ffmpeg",
        {"-v", "error", "-i", *out, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_EQ(frame.out.size(), 120u * 192u * 3u);
    auto pixel = [&](int x, int y) {
        const auto* p =
            reinterpret_cast<const unsigned char*>(frame.out.data()) + (y * 120 + x) * 3;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    auto inside = pixel(84, 125);
    EXPECT_GT(inside[1], 180);
    EXPECT_LT(inside[2], 100);
    auto outside = pixel(20, 180);
    EXPECT_GT(outside[2], 150);
    EXPECT_LT(outside[1], 100);
}

// The picture the editor saves and the library's thumbnail of a picture, on a disk that is full
// (a small tmpfs in a namespace of a copy of this test).
TEST(EditedPictureOnAFullDisk, LeavesNoFileAndSaysTheDiskIsFullInWhichFolder) {
    auto small = testing::on_small_file_system("1m");
    if (!small) return;
    PosixProcessRunner runner;
    testing::FakeApp app;
    app.processes.delegate = &runner;
    app.folders.videos_folder = *small / "Videos";
    app.folders.local_folder = *small / "data";
    fs::path media = videos_folder(app.handle()).value();
    fs::path thumbs = local_app_subfolder(app.handle(), "thumbs").value();
    fs::path source = media / "review.png";
    testing::TestClip picture;
    picture.one_frame = true;
    auto made = testing::make_test_clip(picture, source);
    ASSERT_EQ(made.exit_code, 0) << made.output;
    testing::fill_file_system(*small / "filler");

    EditSpec spec;
    spec.is_image = true;
    auto exported = export_clip(app.handle(), source.string(), spec, false);
    ASSERT_FALSE(exported) << *exported;
    const std::string text = fmt_error(exported.error());
    EXPECT_NE(text.find("disk is full"), std::string::npos) << text;
    EXPECT_NE(text.find(media.string()), std::string::npos) << text;
    EXPECT_EQ(files_in(media), std::vector<fs::path>{source});

    auto thumbnail = thumbnail_job(app.handle(), source.string());
    ASSERT_FALSE(thumbnail) << *thumbnail;
    EXPECT_NE(fmt_error(thumbnail.error()).find("disk is full"), std::string::npos)
        << fmt_error(thumbnail.error());
    EXPECT_EQ(files_in(thumbs), std::vector<fs::path>{});
}

}  // namespace
}  // namespace zorvo
