/*
 * Tests of validate_output, encode_with_fallback and adapt_for_encoder against FakeFfmpeg, which
 * records the argument list of each call and answers by call index with the exit code, error text,
 * output text or written file that the test scripts. Each test scripts the replies before making
 * its calls. fake.context() supplies the fake's process runner, executable and encoder choice.
 */
#include "media/media_jobs.h"

#include <gtest/gtest.h>

#include <fstream>

#include "media/fake_ffmpeg.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using testing::FakeFfmpeg;
using V = std::vector<std::string>;

// Fills the file with size bytes of 'x', so that sizes on either side of a limit can be built,
// such as 1023 and 1024 below.
void write_bytes(const fs::path& file, size_t size) {
    std::ofstream(file, std::ios::binary) << std::string(size, 'x');
}

TEST(ValidateOutput, ChecksPresenceSizeAndDecoding) {
    FakeFfmpeg fake;
    fs::path small = fake.dir / "small.mp4", enough = fake.dir / "enough.mp4";
    // 1023 bytes is refused as too small while 1024 goes on to the decode probe, so the size floor
    // lies between them.
    write_bytes(small, 1023);
    write_bytes(enough, 1024);

    Status missing = validate_output(fake.context(), fake.dir / "none.mp4", "raw file");
    EXPECT_EQ(missing.error().text(), "raw file not found: No such file or directory (os error 2)");
    EXPECT_EQ(validate_output(fake.context(), small, "final video").error().text(),
              "final video too small (1023 bytes), likely corrupt");
    // Missing and too-small files fail before any ffmpeg call is made.
    EXPECT_TRUE(fake.calls().empty());

    // Exit 0 with an error line is still a valid file.
    fake.reply(0, 0, "[h264] minor glitch\n").reply(1, 1, "x\nmoov atom not found\n").reply(2, 1);
    EXPECT_TRUE(validate_output(fake.context(), enough, "final video").ok());
    // A failing probe is reported by the last line it printed: "x\nmoov atom not found\n" gives
    // "moov atom not found", while exit 1 with no text gives "unknown error".
    EXPECT_EQ(validate_output(fake.context(), enough, "intermediate video").error().text(),
              "intermediate video is corrupt or incomplete: moov atom not found");
    EXPECT_EQ(validate_output(fake.context(), enough, "raw file").error().text(),
              "raw file is corrupt or incomplete: unknown error");
    EXPECT_EQ(fake.calls()[0],
              (V{"-v", "error", "-progress", "pipe:1", "-i", enough.string(), "-f", "null", "-"}));

    // An executable that cannot be started gives a probe failure carrying the OS error, not a
    // corruption report.
    FfmpegContext absent{fake.processes, "/nonexistent/ffmpeg", fake.encoders};
    EXPECT_EQ(validate_output(absent, enough, "raw file").error().text(),
              "failed to probe raw file: No such file or directory (os error 2)");
}

// One line of an encoder listing that names h264_nvenc, so the listing call (call 0) leads to the
// hardware encoder being chosen.
const char* kNvencListing = " V....D h264_nvenc  NVIDIA NVENC H.264 encoder\n";

TEST(EncodeWithFallback, RetriesWithLibx264WhenTheHardwareFileDoesNotDecodeCleanly) {
    FakeFfmpeg fake;
    fs::path out = fake.dir / "clip.mp4";
    std::string tmp = (fake.dir / "clip.tmp.mp4").string();
    // listing, probe, first pass, strict decode test (exit 0, one line), software pass
    fake.reply(0, 0, "", kNvencListing).reply(1, 0).writes(2, "hw").reply(3, 0, "glitch\n");
    // Call 4, the libx264 pass, writes "sw"; the final file must hold that content, not the
    // hardware pass's "hw".
    fake.writes(4, "sw");
    ASSERT_TRUE(encode_with_fallback(fake.context(), {"-y", "-i", "raw.mp4"}, out).ok());
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[2], (V{"-y", "-i", "raw.mp4", "-c:v", "h264_nvenc", "-preset", "p5", "-cq",
                           "20", "-pix_fmt", "yuv420p", "-movflags", "+faststart", tmp}));
    // This strict test exits 0 but prints one line, and that alone triggers the software retry,
    // unlike validate_output, which accepts such a file.
    EXPECT_EQ(calls[3], (V{"-v", "error", "-progress", "pipe:1", "-i", tmp, "-f", "null", "-"}));
    EXPECT_EQ(calls[4], (V{"-y", "-i", "raw.mp4", "-c:v", "libx264", "-preset", "veryfast", "-crf",
                           "20", "-pix_fmt", "yuv420p", "-movflags", "+faststart", tmp}));
    std::ifstream in(out);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "sw");
    // The temporary file is gone once its content has reached out.
    EXPECT_FALSE(fs::exists(tmp));
}

TEST(EncodeWithFallback, ASoftwareEncodingIsTakenAsSoundAndAFailedPassIsNotRetried) {
    FakeFfmpeg fake;
    fs::path out = fake.dir / "clip.mp4";
    // The forced software mode outlives this test, so it is reset before the expectations are
    // checked.
    set_force_software_encoder(true);
    // No listing or probe is scripted: call 0 is the encode itself, and its file is accepted
    // without a decode test.
    fake.writes(0, "sw");
    Status first = encode_with_fallback(fake.context(), {"-y", "-i", "raw.mp4"}, out);
    fake.reply(1, 1, "Conversion failed!\n");
    Status second = encode_with_fallback(fake.context(), {"-y", "-i", "raw.mp4"}, out);
    set_force_software_encoder(false);
    EXPECT_TRUE(first.ok());
    EXPECT_EQ(second.error().text(), "ffmpeg: Conversion failed!");
    // Only two calls were made, so the failed second pass was not retried with another encoder.
    EXPECT_EQ(fake.calls().size(), 2u);
}

TEST(AdaptForEncoder, AddsTheVaapiDeviceAndUpload) {
    // For Vaapi, the device option is placed before all arguments, and "format=nv12,hwupload" is
    // appended to an existing -vf or added as a new -vf.
    EXPECT_EQ(adapt_for_encoder({"-y", "-i", "in", "-vf", "crop=2:2:0:0"}, FfmpegEncoder::Vaapi),
              (V{"-vaapi_device", kVaapiDevice, "-y", "-i", "in", "-vf",
                 "crop=2:2:0:0,format=nv12,hwupload"}));
    EXPECT_EQ(adapt_for_encoder({"-y", "-i", "in"}, FfmpegEncoder::Vaapi),
              (V{"-vaapi_device", kVaapiDevice, "-y", "-i", "in", "-vf", "format=nv12,hwupload"}));
    // Nvenc leaves the arguments unchanged.
    EXPECT_EQ(adapt_for_encoder({"-y", "-i", "in"}, FfmpegEncoder::Nvenc), (V{"-y", "-i", "in"}));
}

}  // namespace
}  // namespace zorvo
