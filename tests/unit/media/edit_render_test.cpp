/*
 * Tests the pure text builders that turn an edit specification into ffmpeg filter chains and
 * argument lists: number formatting, quoting of user text, the picture and sound chains, the whole
 * argument list for each output kind, and the file extension. Each test reads a JSON fixture
 * through spec_of and compares the result with an exact expected string or vector. Any change to
 * rounding, escaping, filter order or option order therefore shows up as a failure. The cases also
 * fix which edits produce nothing, such as a 45° turn, a zero speed or a 16:9 aspect.
 */
#include "media/edit_render.h"

#include <gtest/gtest.h>

#include "media/picture_orientation.h"

namespace zorvo {
namespace {

using V = std::vector<std::string>;

// Calls value() on the reader's result, so a fixture the reader refuses fails the test here
// instead of yielding a default spec; every fixture must therefore be a spec the reader accepts.
EditSpec spec_of(const char* json) {
    return read_edit_spec(Json::parse(json)).value();
}

// Halves round away from zero (10.5 to 11, -2.5 to -3), and a negative that rounds to zero keeps
// its sign ("-0"). time_text drops trailing zeros and never uses an exponent (1e-7 gives
// "0.0000001"). fixed_text always gives the asked number of digits, and 0.15625 at four digits
// gives "0.1562", not "0.1563".
TEST(NumberTexts, RoundAsTheFiltersExpect) {
    EXPECT_EQ(whole_number_text(10.5), "11");
    EXPECT_EQ(whole_number_text(-2.5), "-3");
    EXPECT_EQ(whole_number_text(640), "640");
    EXPECT_EQ(whole_number_text(-0.4), "-0");
    EXPECT_EQ(time_text(3), "3");
    EXPECT_EQ(time_text(2.5), "2.5");
    EXPECT_EQ(time_text(0.1), "0.1");
    EXPECT_EQ(time_text(1e-7), "0.0000001");
    EXPECT_EQ(fixed_text(0.15625, 4), "0.1562");
    EXPECT_EQ(fixed_text(0.5, 4), "0.5000");
    EXPECT_EQ(fixed_text(1.5, 3), "1.500");
}

// The expected strings carry two levels: an escaped single quote around the whole value, and a
// backslash before each character the graph treats specially (comma, semicolon, brackets,
// backslash). A colon inside the quote is left bare. An inner quote is written as close-quote,
// escaped backslash-quote, reopen-quote.
TEST(FilterValue, QuotesForTheOptionAndEscapesForTheGraph) {
    EXPECT_EQ(filter_value("hi"), "\\'hi\\'");
    EXPECT_EQ(filter_value("a'b"), "\\'a\\'\\\\\\'\\'b\\'");
    EXPECT_EQ(filter_value("x,y;[z]:\\"), "\\'x\\,y\\;\\[z\\]:\\\\\\'");
}

// The order is turn, flips, crop, boxes, text, speed, scale and aspect. A turn is taken modulo 360
// (450 acts as 90, -90 as transpose=2, 180 as two transposes), and a turn that is not a right
// angle adds nothing. Crop values are rounded (x 10.5 to 11, width 100.4 to 100). For MP4, odd
// sizes drop to even (101x51 to 100x50, scaleHeight 241 to 240) while GIF keeps them. A box is
// moved by the crop origin (20,30 minus 10,10 gives 10,20) and its opacity is capped at 1. Text
// turns a newline into a space and drops the colour's "#".
TEST(PictureChain, FollowsTheEditOrder) {
    struct Case {
        const char* spec;
        ExportKind kind;
        const char* chain;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"start":0,"end":1,"rotate":90,"flipH":true,
                  "crop":{"x":10.5,"y":0,"width":100.4,"height":50}})",
              ExportKind::Png, "transpose=1,hflip,crop=100:50:11:0"},
             {R"({"start":0,"end":1,"rotate":-90})", ExportKind::Mp4, "transpose=2"},
             {R"({"start":0,"end":1,"rotate":450})", ExportKind::Mp4, "transpose=1"},
             {R"({"start":0,"end":1,"rotate":180,"flipV":true})", ExportKind::Mp4,
              "transpose=2,transpose=2,vflip"},
             {R"({"start":0,"end":1,"rotate":45})", ExportKind::Mp4, ""},
             // Odd crop sizes and heights cannot be encoded as yuv420p H.264.
             {R"({"start":0,"end":1,"crop":{"x":1,"y":2,"width":101,"height":51}})",
              ExportKind::Mp4, "crop=100:50:1:2"},
             {R"({"start":0,"end":1,"crop":{"x":1,"y":2,"width":101,"height":51}})",
              ExportKind::Gif, "crop=101:51:1:2"},
             {R"({"start":0,"end":1,"scaleHeight":241})", ExportKind::Mp4, "scale=-2:240"},
             {R"({"start":0,"end":1,"crop":{"x":10,"y":10,"width":200,"height":100},
                  "rectangles":[{"x":20,"y":30,"width":100,"height":50,"color":"#ff0000",
                  "opacity":1.7}]})",
              ExportKind::Mp4,
              "crop=200:100:10:10,drawbox=x=10:y=20:w=100:h=50:color=#ff0000@1.000:t=fill"},
             {R"({"start":0,"end":1,"text":[{"text":"it's 5:00, [ok];\\ 100%\nnext","x":4,
                  "y":5,"size":32,"color":"#ffffff","font":"Impact"}]})",
              ExportKind::Mp4,
              "drawtext=text=\\'it\\'\\\\\\'\\'s 5:00\\, \\[ok\\]\\;\\\\ 100% "
              "next\\':expansion=none"
              ":x=4:y=5:fontsize=32:fontcolor=ffffff:font=Impact:borderw=2:bordercolor=black@0.6"},
             {R"({"start":0,"end":1,"speed":4,"scaleHeight":720})", ExportKind::Mp4,
              "setpts=0.2500*PTS,scale=-2:720"},
             {R"({"start":0,"end":1,"speed":0})", ExportKind::Mp4, ""},
             {R"({"start":0,"end":1,"speed":-1})", ExportKind::Mp4, ""},
             {R"({"start":0,"end":1,"aspect":"9:16","scaleHeight":720})", ExportKind::Mp4,
              "scale=1080:1920:force_original_aspect_ratio=decrease,pad=1080:1920:(ow-iw)/2:"
              "(oh-ih)/2:black"},
             {R"({"start":0,"end":1,"aspect":"16:9","scaleHeight":720})", ExportKind::Mp4, ""},
         }) {
        // Streams the fixture with each failure, since one test holds many cases.
        EXPECT_EQ(picture_chain(spec_of(c.spec), c.kind), c.chain) << c.spec;
    }
}

// Tempo is split into fixed 2.0 or 0.5 steps printed with one decimal, plus a remainder printed
// with four: speed 3 gives 2.0 then 1.5000, and 0.25 gives 0.5 then 0.5000. Volume comes after
// tempo with three decimals, and volume 0 is still written. A spec with neither edit gives an
// empty chain.
TEST(SoundChain, SplitsTempoIntoSupportedStepsThenVolume) {
    struct Case {
        const char* spec;
        const char* chain;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"start":0,"end":1,"speed":4,"volume":1.5})",
              "atempo=2.0,atempo=2.0000,volume=1.500"},
             {R"({"start":0,"end":1,"speed":3})", "atempo=2.0,atempo=1.5000"},
             {R"({"start":0,"end":1,"speed":1.5})", "atempo=1.5000"},
             {R"({"start":0,"end":1,"speed":0.25})", "atempo=0.5,atempo=0.5000"},
             {R"({"start":0,"end":1,"volume":0})", "volume=0.000"},
             {R"({"start":0,"end":1})", ""},
         }) {
        EXPECT_EQ(sound_chain(spec_of(c.spec)), c.chain) << c.spec;
    }
}

// The cut is made with -ss and -to before -i, so times are in source time. The even-size pad
// always ends the video chain. Mute adds -an and a volume edit adds -af. GIF output takes no
// encoder options, defaults to a 360-row scale with a palette split, and puts the aspect box
// before fps. A picture skips the cut, adds -noautorotate, and writes one PNG frame even when the
// format asks for GIF.
TEST(RenderArgs, BuildsEachOutputKind) {
    struct Case {
        const char* spec;
        V args;
    };
    // Rounds odd frame sizes up to even, which yuv420p H.264 needs; it is the last filter in every
    // MP4 case.
    const char* kEven = "pad=ceil(iw/2)*2:ceil(ih/2)*2";
    for (const Case& c : std::vector<Case>{
             // The end goes before the input, so the cut is made in source time; an odd frame
             // is made even last.
             {R"({"start":0,"end":5})",
              {"-y",  "-ss",      "0",       "-to",       "5",          "-i",       "/in.mp4",
               "-vf", kEven,      "-c:v",    "libx264",   "-preset",    "veryfast", "-crf",
               "23",  "-pix_fmt", "yuv420p", "-movflags", "+faststart", "/out.tmp"}},
             {R"({"start":5,"end":8,"speed":2,"mute":true,"crf":18})",
              {"-y",        "-ss",        "5",
               "-to",       "8",          "-i",
               "/in.mp4",   "-vf",        std::string("setpts=0.5000*PTS,") + kEven,
               "-an",       "-c:v",       "libx264",
               "-preset",   "veryfast",   "-crf",
               "18",        "-pix_fmt",   "yuv420p",
               "-movflags", "+faststart", "/out.tmp"}},
             {R"({"start":1,"end":2.5,"volume":2})",
              {"-y",      "-ss",       "1",          "-to",     "2.5",          "-i",
               "/in.mp4", "-vf",       kEven,        "-af",     "volume=2.000", "-c:v",
               "libx264", "-preset",   "veryfast",   "-crf",    "23",           "-pix_fmt",
               "yuv420p", "-movflags", "+faststart", "/out.tmp"}},
             {R"({"start":0,"end":5,"format":"gif"})",
              {"-y", "-ss", "0", "-to", "5", "-i", "/in.mp4", "-vf",
               "fps=15,scale=-2:360:flags=lanczos,split[s0][s1];[s0]palettegen[p];[s1][p]"
               "paletteuse",
               "-loop", "0", "/out.tmp"}},
             {R"({"start":0,"end":5,"format":"gif","aspect":"9:16","scaleHeight":720})",
              {"-y", "-ss", "0", "-to", "5", "-i", "/in.mp4", "-vf",
               "scale=1080:1920:force_original_aspect_ratio=decrease,pad=1080:1920:(ow-iw)/2:"
               "(oh-ih)/2:black,fps=15,scale=-2:720:flags=lanczos,split[s0][s1];[s0]palettegen"
               "[p];[s1][p]paletteuse",
               "-loop", "0", "/out.tmp"}},
             {R"({"start":0,"end":5,"isImage":true,"format":"gif"})",
              {"-y", "-noautorotate", "-i", "/in.mp4", "-frames:v", "1", "-update", "1", "-c:v",
               "png", "/out.tmp"}},
         }) {
        // Every table case uses the software encoder and kStoredOrientation, so no turn comes from
        // stored orientation metadata.
        EXPECT_EQ(render_args(spec_of(c.spec), "/in.mp4", "/out.tmp", FfmpegEncoder::Libx264,
                              kStoredOrientation),
                  c.args)
            << c.spec;
    }
    // A photo is turned as the page showed it before the edits made on it.
    EXPECT_EQ(
        render_args(spec_of(R"({"start":0,"end":0,"isImage":true,"rotate":90,
                                      "crop":{"x":1,"y":2,"width":3,"height":4}})"),
                    "/in.jpg", "/out.tmp", FfmpegEncoder::Libx264, 6),
        (V{"-y", "-noautorotate", "-i", "/in.jpg", "-vf", "transpose=1,transpose=1,crop=3:4:1:2",
           "-frames:v", "1", "-update", "1", "-c:v", "png", "/out.tmp"}));
    // The hardware encoder swaps only the encoder options (-preset p5 and -cq for -preset veryfast
    // and -crf), keeping the same quality number 23.
    EXPECT_EQ(render_args(spec_of(R"({"start":0,"end":5})"), "/i", "/o", FfmpegEncoder::Nvenc,
                          kStoredOrientation),
              (V{"-y",  "-ss",      "0",       "-to",        "5",          "-i", "/i",
                 "-vf", kEven,      "-c:v",    "h264_nvenc", "-preset",    "p5", "-cq",
                 "23",  "-pix_fmt", "yuv420p", "-movflags",  "+faststart", "/o"}));
}

// The format match is case-sensitive: "GIF" falls back to mp4, and isImage alone chooses png.
TEST(ExportKind, PicksTheExtension) {
    EXPECT_STREQ(export_extension(export_kind(spec_of(R"({"start":0,"end":1})"))), "mp4");
    EXPECT_STREQ(export_extension(export_kind(spec_of(R"({"start":0,"end":1,"format":"GIF"})"))),
                 "mp4");
    EXPECT_STREQ(export_extension(export_kind(spec_of(R"({"start":0,"end":1,"format":"gif"})"))),
                 "gif");
    EXPECT_STREQ(export_extension(export_kind(spec_of(R"({"start":0,"end":1,"isImage":true})"))),
                 "png");
}

}  // namespace
}  // namespace zorvo
