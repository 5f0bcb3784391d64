// Real ffmpeg on tiny clips made at test time: what the exports, thumbnails and jobs produce.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <set>

#include "app/app_folders.h"
#include "core/unique_fd.h"
#include "media/edit_render.h"
#include "media/export_clip.h"
#include "media/media_jobs.h"
#include "media/picture_header.h"
#include "media/preview.h"
#include "media/thumbnails.h"
#include "platform/linux/posix_process_runner.h"
#include "support/exif_photo.h"
#include "support/fake_app.h"
#include "support/test_clip.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using testing::FakeApp;

PosixProcessRunner& runner() {
    static PosixProcessRunner r;
    return r;
}

void run_program(const std::string& program, std::vector<std::string> args) {
    auto outcome = runner().run({program, std::move(args), std::chrono::seconds(120)});
    ASSERT_TRUE(outcome.ok());
    ASSERT_TRUE(outcome->succeeded()) << outcome->err;
}

// What ffprobe says of a file's first video and audio streams.
struct Probe {
    int width = 0, height = 0;
    std::string frame_rate;
    double duration = 0;
    bool has_audio = false;
    std::string codec;
};

Probe probe(const fs::path& file) {
    auto outcome = runner().run({"ffprobe",
                                 {"-v", "error", "-show_entries",
                                  "stream=codec_type,codec_name,width,height,r_frame_rate:format="
                                  "duration",
                                  "-of", "json", file.string()},
                                 std::chrono::seconds(60)});
    Probe p;
    if (!outcome || !outcome->succeeded()) return p;
    Json info = Json::parse(outcome->out);
    for (const auto& s : info["streams"]) {
        if (s["codec_type"] == "video" && p.width == 0) {
            p.width = s["width"];
            p.height = s["height"];
            p.frame_rate = s["r_frame_rate"];
            p.codec = s["codec_name"];
        }
        if (s["codec_type"] == "audio") p.has_audio = true;
    }
    if (info["format"].contains("duration"))
        p.duration = std::stod(info["format"]["duration"].get<std::string>());
    return p;
}

std::string raw_pixels(const fs::path& image) {
    auto outcome = runner().run(
        {"ffmpeg",
         {"-v", "error", "-i", image.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
         std::chrono::seconds(60)});
    return outcome && outcome->succeeded() ? outcome->out : std::string();
}

// The first picture of a file as ffmpeg decodes it into `pixel_format`, with `before_input`
// (such as "-noautorotate") and the filters given.
std::string decoded(const fs::path& picture, std::vector<std::string> before_input,
                    const std::string& filters, const std::string& pixel_format = "rgb24") {
    std::vector<std::string> args{"-v", "error"};
    args.insert(args.end(), before_input.begin(), before_input.end());
    args.insert(args.end(), {"-i", picture.string(), "-vf", filters, "-frames:v", "1", "-f",
                             "rawvideo", "-pix_fmt", pixel_format, "-"});
    auto outcome = runner().run({"ffmpeg", args, std::chrono::seconds(60)});
    return outcome && outcome->succeeded() ? outcome->out : std::string();
}

// The mean difference of two pictures' bytes: 0 for the same, far above 10 for the test picture
// beside itself turned.
double mean_difference(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return 255;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(int(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i]));
    }
    return sum / double(a.size());
}

class MediaSystem : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder = new testing::TempDir();
        clip = folder->path() / "clip.mp4";
        blink = folder->path() / "blink.mp4";
        still = folder->path() / "still.png";
        const fs::path still_jpeg = folder->path() / "still.jpg";
        testing::TestClip short_clip;
        short_clip.seconds = 0.3;
        short_clip.tone_hz = 0;
        testing::TestClip one_frame;
        one_frame.one_frame = true;
        run_program("ffmpeg", testing::test_clip_arguments(testing::TestClip(), clip));
        run_program("ffmpeg", testing::test_clip_arguments(short_clip, blink));
        run_program("ffmpeg", testing::test_clip_arguments(one_frame, still));
        run_program("ffmpeg", testing::test_clip_arguments(one_frame, still_jpeg));
    }
    static void TearDownTestSuite() { delete folder; }

    MediaSystem() {
        app.processes.delegate = &runner();
        media = videos_folder(app.handle()).value();
        for (const auto& f : {clip, blink, still}) fs::copy_file(f, media / f.filename());
    }

    Result<std::string> export_of(const std::string& source, const std::string& spec) {
        auto edit = read_edit_spec(Json::parse(spec));
        if (!edit) return edit.error();
        return export_clip(app.handle(), (media / source).string(), *edit, false);
    }

    static inline testing::TempDir* folder = nullptr;
    static inline fs::path clip, blink, still;
    FakeApp app;
    fs::path media;
};

TEST_F(MediaSystem, TheProbeOnAMachineWithoutHardwareEncodersChoosesLibx264) {
    EncoderChoice choice;
    FfmpegContext context{runner(), ffmpeg_path(), choice};
    EXPECT_EQ(context.executable, "ffmpeg");
    if (fs::exists("/dev/dri")) GTEST_SKIP() << "this machine has a GPU device";
    EXPECT_EQ(choice.choice(context), FfmpegEncoder::Libx264);
}

TEST_F(MediaSystem, ExportsHaveTheEditedDurationSizeAndRate) {
    struct Case {
        const char* name;
        const char* spec;
        int width, height;
        double duration;
        bool audio;
        const char* rate;
    };
    const char* hostile =
        R"({"text":"it's 100% \\ a:b, [c]; d\ne {x}","x":10,"y":20,"size":18,"color":"#ffff00"})";
    std::string text_spec =
        std::string(R"({"start":0,"end":1,"text":[)") + hostile +
        R"(],"rectangles":[{"x":5,"y":5,"width":40,"height":30,"color":"#ff0000","opacity":0.5}]})";
    const std::vector<Case> cases{
        {"trim", R"({"start":1,"end":2.5})", 320, 240, 1.5, true, "25/1"},
        {"odd crop", R"({"start":0,"end":1,"crop":{"x":3,"y":5,"width":101,"height":51}})", 100, 50,
         1.0, true, "25/1"},
        {"rotate", R"({"start":0,"end":1,"rotate":90})", 240, 320, 1.0, true, "25/1"},
        {"flip", R"({"start":0,"end":1,"flipH":true,"flipV":true})", 320, 240, 1.0, true, "25/1"},
        {"speed", R"({"start":0,"end":3,"speed":2})", 320, 240, 1.5, true, "25/1"},
        {"slow", R"({"start":0,"end":1,"speed":0.5})", 320, 240, 2.0, true, "25/1"},
        {"mute", R"({"start":0,"end":1,"mute":true})", 320, 240, 1.0, false, "25/1"},
        {"volume", R"({"start":0,"end":1,"volume":0.5})", 320, 240, 1.0, true, "25/1"},
        {"odd height", R"({"start":0,"end":1,"scaleHeight":121})", 160, 120, 1.0, true, "25/1"},
        {"text and rectangles", text_spec.c_str(), 320, 240, 1.0, true, "25/1"},
        {"gif", R"({"start":0.5,"end":2.5,"format":"gif","scaleHeight":120})", 160, 120, 2.0, false,
         "15/1"},
    };
    for (const Case& c : cases) {
        auto out = export_of("clip.mp4", c.spec);
        ASSERT_TRUE(out.ok()) << c.name << ": " << out.error().text();
        Probe p = probe(*out);
        EXPECT_EQ(p.width, c.width) << c.name;
        EXPECT_EQ(p.height, c.height) << c.name;
        EXPECT_NEAR(p.duration, c.duration, 0.15) << c.name;
        EXPECT_EQ(p.has_audio, c.audio) << c.name;
        EXPECT_EQ(p.frame_rate, c.rate) << c.name;
    }
}

// The names in the media folder but the given ones: what an export left behind.
std::set<std::string> left_beside(const fs::path& folder, std::set<std::string> sources) {
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (!sources.contains(name)) left.insert(name);
    }
    return left;
}

// A second of ffmpeg's test picture in any size, with sound: H.264 in 4:4:4, which takes odd
// sizes, as other encoders write them.
void make_clip_of_size(const fs::path& out, int width, int height) {
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    run_program("ffmpeg", {"-v",
                           "error",
                           "-y",
                           "-f",
                           "lavfi",
                           "-i",
                           "testsrc=size=" + size + ":rate=25:d=1,format=yuv444p",
                           "-f",
                           "lavfi",
                           "-i",
                           "sine=duration=1",
                           "-c:v",
                           "libx264",
                           "-preset",
                           "ultrafast",
                           "-pix_fmt",
                           "yuv444p",
                           "-c:a",
                           "aac",
                           "-shortest",
                           out.string()});
}

// yuv420p H.264 needs even sizes: an odd frame gets one black line at its right or bottom edge,
// every pixel of its own kept where it was.
TEST_F(MediaSystem, ClipsOfEverySizeExportToMp4) {
    struct Case {
        int width, height;
        const char* spec;
        int out_width, out_height;
    };
    const Case cases[] = {
        // Without loss, so that the picture can be compared with the source's.
        {7, 5, R"({"start":0,"end":1,"crf":0})", 8, 6},
        {1, 1, R"({"start":0,"end":1,"crf":0})", 2, 2},
        {7, 5, R"({"start":0,"end":1,"rotate":90})", 6, 8},
        {9, 9, R"({"start":0,"end":1,"crop":{"x":0,"y":0,"width":1,"height":1}})", 2, 2},
        {8, 6, R"({"start":0,"end":1,"scaleHeight":1})", 2, 2},
        {8, 6, R"({"start":0,"end":1})", 8, 6},
    };
    const std::set<std::string> sources{"odd.mp4", "clip.mp4", "blink.mp4", "still.png"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.spec);
        fs::path source = media / "odd.mp4";
        make_clip_of_size(source, c.width, c.height);
        auto out = export_of("odd.mp4", c.spec);
        EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().text());
        if (out.ok()) {
            Probe p = probe(*out);
            EXPECT_EQ(p.width, c.out_width);
            EXPECT_EQ(p.height, c.out_height);
            EXPECT_TRUE(p.has_audio);
            // The picture stands whole in the export's top left corner.
            if (std::string(c.spec).find(R"("crf":0)") != std::string::npos) {
                // Cut from the grey picture: a crop of a 4:2:0 one would be evened down.
                std::string corner = "format=gray,crop=" + std::to_string(c.width) + ":" +
                                     std::to_string(c.height) + ":0:0";
                EXPECT_LT(mean_difference(decoded(*out, {}, corner, "gray"),
                                          decoded(source, {}, "null", "gray")),
                          1.0);
            }
            fs::remove(*out);
        }
        EXPECT_EQ(left_beside(media, sources), std::set<std::string>{});
    }
}

// What ffmpeg cannot read is told by the file's name and in the program's words, whichever road
// read it; nothing of a failed export stays behind.
TEST_F(MediaSystem, FilesFfmpegCannotReadAreToldByTheirNames) {
    std::ifstream in(clip, std::ios::binary);
    std::string whole((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(media / "empty.mp4", std::ios::binary);
    // The index at the front is whole; the pictures it lists are gone.
    size_t data = whole.find("mdat");
    ASSERT_NE(data, std::string::npos);
    std::ofstream(media / "cut.mp4", std::ios::binary) << whole.substr(0, data + 64);
    std::ofstream(media / "empty.png", std::ios::binary);
    testing::TestClip sound;
    sound.picture = "";
    sound.seconds = 1;
    run_program("ffmpeg", testing::test_clip_arguments(sound, media / "sound.mp4"));

    const std::string mp4 = R"({"start":0,"end":1})";
    const std::string gif = R"({"start":0,"end":1,"format":"gif"})";
    const std::string save = R"({"start":0,"end":0,"isImage":true})";
    struct Case {
        std::string file;
        std::string spec;  // empty: the thumbnail
        std::string error;
    };
    const Case cases[] = {
        {"empty.mp4", mp4, "empty.mp4 could not be read: the file is empty"},
        {"empty.mp4", gif, "empty.mp4 could not be read: the file is empty"},
        {"empty.mp4", "", "empty.mp4 could not be read: the file is empty"},
        {"cut.mp4", mp4, "cut.mp4 could not be read: the file is damaged or incomplete"},
        {"cut.mp4", "", "cut.mp4 could not be read: the file is damaged or incomplete"},
        {"empty.png", save, "empty.png could not be read: the file is empty"},
        {"empty.png", "", "empty.png could not be read: the file is empty"},
        {"sound.mp4", gif, "sound.mp4 has no picture to make a GIF from"},
        {"sound.mp4", "", "sound.mp4 has no picture to make a thumbnail from"},
    };
    const std::set<std::string> sources{"empty.mp4", "cut.mp4",   "empty.png", "sound.mp4",
                                        "clip.mp4",  "blink.mp4", "still.png"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + (c.spec.empty() ? "thumbnail" : c.spec));
        Result<std::string> made = c.spec.empty()
                                       ? thumbnail_job(app.handle(), (media / c.file).string())
                                       : export_of(c.file, c.spec);
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error().text(), c.error);
        EXPECT_EQ(left_beside(media, sources), std::set<std::string>{});
    }
}

TEST_F(MediaSystem, AnImageExportIsOnePng) {
    auto out = export_of(
        "still.png",
        R"({"start":0,"end":0,"isImage":true,"crop":{"x":0,"y":0,"width":101,"height":51}})");
    ASSERT_TRUE(out.ok()) << out.error().text();
    EXPECT_EQ(fs::path(*out).extension(), ".png");
    Probe p = probe(*out);
    EXPECT_EQ(p.width, 101);
    EXPECT_EQ(p.height, 51);
}

TEST_F(MediaSystem, TextIsDrawnExactlyAsWritten) {
    // The same words drawn from a file (which no filter syntax touches) must give the same
    // pixels as the exported text.
    const std::string words = "it's 100% \\ a:b, [c]; {x} \\n %{pts} 'q'";
    Json text = Json::object();
    text["text"] = words;
    text["x"] = 8;
    text["y"] = 40;
    text["size"] = 20;
    text["color"] = "#ffffff";
    Json spec = {{"start", 0}, {"end", 0}, {"isImage", true}, {"text", Json::array({text})}};
    auto out = export_clip(app.handle(), (media / "still.png").string(),
                           read_edit_spec(spec).value(), false);
    ASSERT_TRUE(out.ok()) << out.error().text();

    fs::path words_file = folder->path() / "words.txt";
    std::ofstream(words_file, std::ios::binary) << words;
    fs::path reference = folder->path() / "reference.png";
    run_program("ffmpeg",
                {"-v", "error", "-y", "-i", (media / "still.png").string(), "-vf",
                 "drawtext=textfile=" + words_file.string() +
                     ":expansion=none:x=8:y=40:fontsize=20:fontcolor=ffffff:font=Arial:borderw=2:"
                     "bordercolor=black@0.6",
                 "-frames:v", "1", "-update", "1", "-c:v", "png", reference.string()});
    std::string drawn = raw_pixels(*out);
    ASSERT_FALSE(drawn.empty());
    EXPECT_TRUE(drawn == raw_pixels(reference));
    EXPECT_FALSE(drawn == raw_pixels(media / "still.png"));
}

TEST_F(MediaSystem, ThumbnailsOfShortAndNormalVideosAndImages) {
    for (const char* name : {"blink.mp4", "clip.mp4", "still.png"}) {
        auto thumb = thumbnail_job(app.handle(), (media / name).string());
        ASSERT_TRUE(thumb.ok()) << name << ": " << thumb.error().text();
        Probe p = probe(*thumb);
        EXPECT_EQ(p.width, 480) << name;
        EXPECT_EQ(p.height, 360) << name;
    }
}

// The page shows a photo turned by a well-formed EXIF orientation (a SHORT holding one value) and
// as stored for any other form of the tag. The user draws a crop on the picture as shown, so the
// thumbnail, a save without edits and a crop follow that same picture.
TEST_F(MediaSystem, APhotosThumbnailSaveAndCropFollowThePictureAsThePageShowsIt) {
    using testing::OrientationTag;
    struct Case {
        const char* name;
        OrientationTag tag;
        // Whether the page turns the photo as the tag says (as ffmpeg reads the same tag).
        bool applied;
        // Whether that turns the 64x40 photo on its side.
        bool sideways;
    };
    const Case cases[] = {
        {"short 2", {2, testing::kExifShort, 1, false}, true, false},
        {"short 3", {3, testing::kExifShort, 1, false}, true, false},
        {"short 5", {5, testing::kExifShort, 1, false}, true, true},
        {"short 6", {6, testing::kExifShort, 1, false}, true, true},
        {"short 7", {7, testing::kExifShort, 1, false}, true, true},
        {"short 8, big-endian", {8, testing::kExifShort, 1, true}, true, true},
        {"slong 6", {6, testing::kExifSlong, 1, false}, false, false},
        {"long 6", {6, testing::kExifLong, 1, true}, false, false},
        {"short 6, two values", {6, testing::kExifShort, 2, false}, false, false},
    };
    const std::string crop = "crop=20:12:4:6";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path photo = media / (std::string(c.name) + ".jpg");
        auto made = testing::make_exif_photo(photo, c.tag);
        ASSERT_EQ(made.exit_code, 0) << made.output;
        // The photo as the page shows it, decoded by ffmpeg: turned by its own reading of a
        // well-formed tag, as stored otherwise.
        std::vector<std::string> shown_as =
            c.applied ? std::vector<std::string>{} : std::vector<std::string>{"-noautorotate"};
        const int shown_width = c.sideways ? 40 : 64;
        const int shown_height = c.sideways ? 64 : 40;

        auto thumb = thumbnail_job(app.handle(), photo.string());
        ASSERT_TRUE(thumb.ok()) << thumb.error().text();
        Probe thumb_size = probe(*thumb);
        EXPECT_EQ(thumb_size.width, 480);
        EXPECT_EQ(thumb_size.height, 480 * shown_height / shown_width);

        auto saved = export_of(photo.filename().string(), R"({"start":0,"end":0,"isImage":true})");
        ASSERT_TRUE(saved.ok()) << saved.error().text();
        Probe saved_size = probe(*saved);
        EXPECT_EQ(saved_size.width, shown_width);
        EXPECT_EQ(saved_size.height, shown_height);

        auto cropped = export_of(
            photo.filename().string(),
            R"({"start":0,"end":0,"isImage":true,"crop":{"x":4,"y":6,"width":20,"height":12}})");
        ASSERT_TRUE(cropped.ok()) << cropped.error().text();
        EXPECT_LT(mean_difference(raw_pixels(*cropped), decoded(photo, shown_as, crop)), 1.0);
    }
}

// Names that ffmpeg would read as a numbered sequence ("%d"), a glob or an address, beside
// names of text any user may type: each gets its thumbnail, and each picture its export.
TEST_F(MediaSystem, ThumbnailsAndPictureExportsOfNamesFfmpegCouldReadAsPatterns) {
    struct Case {
        std::string name;
        fs::path copy_of;
    };
    const std::vector<Case> cases{
        {"a&b<c>%20#hash?.png", still},
        {"shot%03d.png", still},
        {"50% off {x}*.png", still},
        {"café \"quoted\" 'single' 🎬 +plus=1;.png", still},
        {"clip%d #1?.mp4", clip},
        {"short %s %%.mp4", blink},
        {std::string(196, 'n') + ".png", still},
    };
    for (const Case& c : cases) {
        fs::copy_file(c.copy_of, media / c.name);
        auto thumb = thumbnail_job(app.handle(), (media / c.name).string());
        EXPECT_TRUE(thumb.ok()) << c.name << ": " << thumb.error().text();
        if (thumb.ok()) {
            EXPECT_EQ(fs::path(*thumb).filename(), thumbnail_name(media / c.name)) << c.name;
            // ffprobe would read the name as a pattern too: it looks at a copy.
            fs::copy_file(*thumb, folder->path() / "thumb.jpg",
                          fs::copy_options::overwrite_existing);
            EXPECT_EQ(probe(folder->path() / "thumb.jpg").width, 480) << c.name;
        }
        if (c.copy_of != still) continue;
        auto out = export_of(
            c.name,
            R"({"start":0,"end":0,"isImage":true,"crop":{"x":0,"y":0,"width":64,"height":48}})");
        EXPECT_TRUE(out.ok()) << c.name << ": " << out.error().text();
        if (out.ok()) {
            EXPECT_EQ(probe(*out).width, 64) << c.name;
        }
    }
}

// The longest names a file can have, whose escaped forms are far longer than a file name may be.
TEST_F(MediaSystem, TheLongestNamesGetThumbnails) {
    struct Case {
        std::string name;
        fs::path copy_of;
    };
    const Case cases[] = {
        {std::string(NAME_MAX - 4, '\xFF') + ".png", still},
        {std::string(NAME_MAX - 4, '\xFE') + ".mp4", clip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copy_of.filename().string());
        fs::copy_file(c.copy_of, media / c.name);
        auto thumb = thumbnail_job(app.handle(), (media / c.name).string());
        ASSERT_TRUE(thumb.ok()) << thumb.error().text();
        EXPECT_EQ(fs::path(*thumb).filename(), thumbnail_name(media / c.name));
        // ffprobe could read the escapes in the name as a pattern: it looks at a copy.
        fs::copy_file(*thumb, folder->path() / "thumb.jpg", fs::copy_options::overwrite_existing);
        EXPECT_EQ(probe(folder->path() / "thumb.jpg").width, 480);
    }
}

// An HEVC video under the longest names a file can have, in one and in several bytes a character:
// the editor gets an H.264 copy of each, kept apart from the copy of a name that differs only at
// its end.
TEST_F(MediaSystem, TheLongestNamesGetPlayableCopies) {
    const fs::path hevc = folder->path() / "hevc.mkv";
    run_program("ffmpeg", {"-v", "error", "-y", "-i", clip.string(), "-an", "-c:v", "libx265",
                           "-x265-params", "log-level=error", hevc.string()});
    std::string accented;
    while (accented.size() + 2 <= NAME_MAX - 4) accented += "\xC3\xA9";  // é
    const std::string names[] = {
        std::string(NAME_MAX - 4, 'a') + ".mkv",
        std::string(NAME_MAX - 5, 'a') + "b.mkv",
        accented + ".mkv",
        std::string(NAME_MAX - 4, '\xFF') + ".mkv",
    };
    std::set<std::string> copies;
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        fs::copy_file(hevc, media / name);
        auto copy = prepare_preview(app.handle(), (media / name).string());
        ASSERT_TRUE(copy.ok()) << copy.error().text();
        EXPECT_NE(*copy, (media / name).string());
        EXPECT_LE(fs::path(*copy).filename().string().size(), size_t{NAME_MAX});
        EXPECT_EQ(probe(*copy).codec, "h264");
        copies.insert(*copy);
        // Asked again, the same copy is found rather than made anew.
        EXPECT_EQ(prepare_preview(app.handle(), (media / name).string()).value_or(""), *copy);
    }
    EXPECT_EQ(copies.size(), std::size(names));
}

// The first AV1 encoder this ffmpeg has, if any.
std::optional<std::string> av1_encoder() {
    auto listed = runner().run({"ffmpeg", {"-hide_banner", "-encoders"}, std::chrono::seconds(60)});
    if (!listed || !listed->succeeded()) return std::nullopt;
    for (const char* name : {"libaom-av1", "libsvtav1", "librav1e"}) {
        if (listed->out.find(std::string(" ") + name + " ") != std::string::npos) return name;
    }
    return std::nullopt;
}

// The editor plays what the page's player decodes (here 8-bit 4:2:0 H.264 and VP9) as it is and
// gets an H.264 copy of every other video, whatever its codec, profile or pixel format.
TEST_F(MediaSystem, ClipsThePagesPlayerCannotDecodeGetAPlayableCopy) {
    struct Case {
        std::string name;
        std::vector<std::string> video;
        bool copied;
        std::string size = "64x48";
        // The copy's frame: an odd one gets a black line at its right or bottom edge, as the
        // 4:2:0 picture the page plays needs even sizes.
        int copy_width = 64, copy_height = 48;
    };
    std::vector<Case> cases{
        {"plain.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, false},
        {"ten-bit.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p10le"}, true},
        {"full-chroma.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv444p"}, true},
        {"vp9.webm", {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-deadline", "realtime"}, false},
        {"odd-ten-bit.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv444p10le"}, true, "7x5", 8, 6},
    };
    app.page_media.playable = {{"h264", "yuv420p"}, {"vp9", "yuv420p"}};
    if (auto av1 = av1_encoder()) {
        cases.push_back({"av1.mp4", {"-c:v", *av1, "-pix_fmt", "yuv420p"}, true});
    } else {
        ADD_FAILURE() << "this ffmpeg has no AV1 encoder (libaom-av1, libsvtav1, librav1e)";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{
            "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=" + c.size + ":rate=10:d=1"};
        args.insert(args.end(), c.video.begin(), c.video.end());
        args.push_back((media / c.name).string());
        run_program("ffmpeg", args);
        auto playable = prepare_preview(app.handle(), (media / c.name).string());
        ASSERT_TRUE(playable.ok()) << playable.error().text();
        if (!c.copied) {
            EXPECT_EQ(*playable, (media / c.name).string());
            continue;
        }
        EXPECT_NE(*playable, (media / c.name).string());
        Probe copy = probe(*playable);
        EXPECT_EQ(copy.codec, "h264");
        EXPECT_EQ(copy.width, c.copy_width);
        EXPECT_EQ(copy.height, c.copy_height);
    }
}

// What the editor cannot show is told for what it is, never played as a corrupted clip: a file
// with sound alone, a picture larger than the page shows.
TEST_F(MediaSystem, ThePreviewTellsSoundWithoutPictureAndAPictureTooLargeToShow) {
    testing::TestClip sound;
    sound.picture = "";
    sound.seconds = 1;
    run_program("ffmpeg", testing::test_clip_arguments(sound, media / "sound.mp4"));
    auto sound_only = prepare_preview(app.handle(), (media / "sound.mp4").string());
    ASSERT_FALSE(sound_only.ok());
    EXPECT_EQ(sound_only.error().text(), "This file has sound but no picture");

    // A valid JPEG's frame header telling 22500x33300: the page's decoder refuses it unread.
    std::ifstream in(still.parent_path() / "still.jpg", std::ios::binary);
    std::string jpeg((std::istreambuf_iterator<char>(in)), {});
    const size_t frame = jpeg.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    jpeg[frame + 5] = char(33300 >> 8), jpeg[frame + 6] = char(33300 & 0xFF);
    jpeg[frame + 7] = char(22500 >> 8), jpeg[frame + 8] = char(22500 & 0xFF);
    std::ofstream(media / "huge.jpg", std::ios::binary) << jpeg;
    auto huge = prepare_preview(app.handle(), (media / "huge.jpg").string());
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().text(), "huge.jpg is too large to show: 22500x33300");
    // A picture the page shows is shown as it is.
    EXPECT_EQ(prepare_preview(app.handle(), (media / "still.png").string()).value_or(""),
              (media / "still.png").string());
}

// A clip of which no picture can be had fails its thumbnail, and leaves none behind, so that the
// page can tell there is no preview; a file of sound alone says so.
TEST_F(MediaSystem, ClipsWithoutAPictureFailTheirThumbnailsAndLeaveNone) {
    testing::TestClip sound;
    sound.picture = "";
    sound.seconds = 1;
    run_program("ffmpeg", testing::test_clip_arguments(sound, media / "sound.mp4"));
    std::ofstream(media / "empty.mp4", std::ios::binary).flush();
    std::ifstream in(clip, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(media / "cut.mp4", std::ios::binary) << bytes.substr(bytes.size() / 2);
    for (const char* name : {"sound.mp4", "empty.mp4", "cut.mp4"}) {
        SCOPED_TRACE(name);
        auto thumb = thumbnail_job(app.handle(), (media / name).string());
        ASSERT_FALSE(thumb.ok());
        if (std::string_view(name) == "sound.mp4") {
            EXPECT_EQ(thumb.error().text(), "sound.mp4 has no picture to make a thumbnail from");
        }
        EXPECT_FALSE(fs::exists(thumbnail_path(app.handle(), media / name).value()));
    }
}

// ffmpeg reads only the first picture of an animated WebP: the thumbnail and the export say so
// rather than fail in ffmpeg's words.
TEST_F(MediaSystem, AnAnimatedWebpIsToldAsNotSupported) {
    run_program("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10",
                           "-frames:v", "3", "-c:v", "libwebp_anim", "-loop", "0",
                           (media / "moving.webp").string()});
    const std::string path = (media / "moving.webp").string();
    auto thumb = thumbnail_job(app.handle(), path);
    ASSERT_FALSE(thumb.ok());
    EXPECT_EQ(thumb.error().text(), "Animated WebP is not supported");
    auto exported = export_of("moving.webp", R"({"start":0,"end":0,"isImage":true})");
    ASSERT_FALSE(exported.ok());
    EXPECT_EQ(exported.error().text(), "Animated WebP is not supported");
    auto preview = prepare_preview(app.handle(), path);
    ASSERT_FALSE(preview.ok());
    EXPECT_EQ(preview.error().text(), "Animated WebP is not supported");
}

// Each picture format's header gives its size without a decode, and tells an animated WebP.
TEST_F(MediaSystem, PictureHeadersGiveTheSizeOfEachFormat) {
    struct Case {
        std::string name;
        std::vector<std::string> encode;
        bool animated;
    };
    const Case cases[] = {
        {"p.png", {}, false},
        {"p.jpg", {}, false},
        {"p.gif", {}, false},
        {"lossy.webp", {"-c:v", "libwebp"}, false},
        {"lossless.webp", {"-c:v", "libwebp", "-lossless", "1"}, false},
        {"moving.webp", {"-c:v", "libwebp_anim", "-loop", "0"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"-v",
                                      "error",
                                      "-y",
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "testsrc=size=67x45:rate=10",
                                      "-frames:v",
                                      c.animated ? "3" : "1"};
        args.insert(args.end(), c.encode.begin(), c.encode.end());
        args.push_back((folder->path() / c.name).string());
        run_program("ffmpeg", args);
        UniqueFd fd(::open((folder->path() / c.name).c_str(), O_RDONLY | O_CLOEXEC));
        auto header = read_picture_header(fd.get());
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->width, 67u);
        EXPECT_EQ(header->height, 45u);
        EXPECT_EQ(header->animated_webp, c.animated);
    }
    UniqueFd video(::open(clip.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(read_picture_header(video.get()).has_value());
}

TEST_F(MediaSystem, ValidationTellsCompleteFromTruncatedAndAReencodeFollowsItsFilters) {
    FfmpegContext context{runner(), "ffmpeg", process_encoder_choice()};
    fs::path video = folder->path() / "video30.mp4";
    testing::TestClip clip;
    clip.width = 160;
    clip.height = 120;
    clip.rate = 30;
    clip.seconds = 1;
    run_program("ffmpeg", testing::test_clip_arguments(clip, video));
    fs::path out = folder->path() / "complete.mp4";
    fs::copy_file(video, out);
    ASSERT_TRUE(probe(out).has_audio);
    EXPECT_TRUE(validate_output(context, out, "final video").ok());

    fs::path cut = folder->path() / "cut.mp4";
    std::ifstream in(out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The head of the file, where MP4 keeps its index, is gone.
    std::ofstream(cut, std::ios::binary) << bytes.substr(bytes.size() / 2);
    Status truncated = validate_output(context, cut, "raw file");
    ASSERT_FALSE(truncated.ok());
    EXPECT_TRUE(truncated.error().text().starts_with("raw file is corrupt or incomplete: "));

    fs::path encoded = folder->path() / "encoded.mp4";
    set_force_software_encoder(true);
    Status ran =
        encode_with_fallback(context, {"-y", "-i", video.string(), "-vf", "scale=80:-2"}, encoded);
    set_force_software_encoder(false);
    ASSERT_TRUE(ran.ok()) << ran.error().text();
    EXPECT_EQ(probe(encoded).width, 80);
}

}  // namespace
}  // namespace zorvo
