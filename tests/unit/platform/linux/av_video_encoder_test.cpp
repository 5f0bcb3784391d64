#include "platform/linux/av_video_encoder.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/heap_release.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zorvo {
namespace {

// libx264 writes the settings it encoded with into the stream ("options: threads=2 ..."): what
// the file says is what the encoder really did.
std::map<std::string, std::string> x264_options(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<std::string, std::string> options;
    size_t at = bytes.find("options: ");
    if (at == std::string::npos) return options;
    std::istringstream words(bytes.substr(at + 9, bytes.find('\0', at) - at - 9));
    for (std::string word; words >> word;) {
        size_t eq = word.find('=');
        if (eq != std::string::npos) options[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return options;
}

// The settings of a software encoder writing `file` at the given size.
VideoEncoderSettings software_settings(const std::filesystem::path& file, int width, int height) {
    VideoEncoderSettings settings;
    settings.output = file;
    settings.width = width;
    settings.height = height;
    settings.allow_hardware = false;
    return settings;
}

// Encodes a few frames of a small picture on a thread that may run on `cores` cores only.
std::map<std::string, std::string> encode_on_cores(const std::filesystem::path& file,
                                                   unsigned cores) {
    std::map<std::string, std::string> options;
    std::thread([&] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        unsigned taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &narrowed);
                ++taken;
            }
        }
        ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);

        VideoEncoderSettings settings = software_settings(file, 320, 180);
        AvVideoEncoderFactory factory;
        auto encoder = factory.create(settings);
        ASSERT_TRUE(encoder.ok()) << fmt_error(encoder.error());
        std::vector<uint8_t> pixels(size_t(settings.width) * settings.height * 4, 0x80);
        BgraView picture{pixels.data(), settings.width, settings.height,
                         size_t(settings.width) * 4};
        for (int frame = 0; frame < 10; ++frame) {
            ASSERT_TRUE((*encoder)->load(0, picture).ok());
            ASSERT_TRUE((*encoder)->encode(0, int64_t(frame) * 16'667).ok());
        }
        ASSERT_TRUE((*encoder)->finish().ok());
        options = x264_options(file);
    }).join();
    return options;
}

unsigned cores_available() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
    return unsigned(CPU_COUNT(&allowed));
}

// A live segment's encoder keeps pace with the screen with two frame threads at most, however
// many cores the machine has (libx264's own choice is one and a half a core, each thread holding
// a frame of its own), frame threads rather than slices, and no B-frames to hold frames back.
TEST(AvVideoEncoder, TheSoftwareEncoderUsesAtMostTwoFrameThreadsWhateverTheCores) {
    struct Case {
        unsigned cores;
        const char* threads;
    };
    std::vector<Case> cases = {{1, "1"}, {2, "2"}, {3, "2"}, {8, "2"}};
    testing::TempDir dir;
    unsigned available = cores_available();
    for (const Case& c : cases) {
        if (c.cores > available) continue;
        SCOPED_TRACE(std::to_string(c.cores) + " cores");
        auto options =
            encode_on_cores(dir.path() / ("live-" + std::to_string(c.cores) + ".mp4"), c.cores);
        ASSERT_FALSE(options.empty()) << "no libx264 settings in the file";
        EXPECT_EQ(options["threads"], c.threads);
        EXPECT_EQ(options["sliced_threads"], "0");
        EXPECT_EQ(options["bframes"], "0");
        EXPECT_EQ(options["mbtree"], "0");
    }
}

// Minor page faults of the whole process so far: memory touched for the first time.
long page_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A 1080p picture whose band of white moves down each frame, on grey: every frame differs.
struct MovingPicture {
    static constexpr uint32_t kWidth = 1920, kHeight = 1080;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(kWidth) * kHeight * 4);
    BgraView at(int frame) {
        for (uint32_t y = 0; y < kHeight; ++y) {
            bool band = (y / 40) % 27 == uint32_t(frame) % 27;
            std::memset(pixels.data() + size_t(y) * kWidth * 4, band ? 0xff : 0x60, kWidth * 4);
        }
        return BgraView{pixels.data(), kWidth, kHeight, size_t(kWidth) * 4};
    }
};

// A segment's encoder opens while its predecessor still records and takes its first frame at
// the handover, when the screen cannot wait for it: with three pictures queued, a first frame
// that has to find its memory page by page on a busy machine stills the picture. The memory its
// frames need is in place once it has opened (the program returns large blocks to the system as
// they are freed, so every encoder's memory is new to it).
TEST(AvVideoEncoder, AnOpenedEncoderHasItsFramesMemoryInPlaceBeforeItsFirstFrame) {
    return_large_blocks_at_once();
    testing::TempDir dir;
    VideoEncoderSettings settings = software_settings(
        dir.path() / "segment.mp4", MovingPicture::kWidth, MovingPicture::kHeight);
    AvVideoEncoderFactory factory;
    auto encoder = factory.create(settings);
    ASSERT_TRUE(encoder.ok()) << fmt_error(encoder.error());
    MovingPicture picture;
    (void)picture.at(0);  // the test's own picture is not the encoder's to count
    auto faults_of_frames = [&](int from, int count) {
        long before = page_faults();
        for (int frame = from; frame < from + count; ++frame) {
            size_t slot = size_t(frame) % (*encoder)->input_slots();
            EXPECT_TRUE((*encoder)->load(slot, picture.at(frame)).ok());
            EXPECT_TRUE((*encoder)->encode(slot, int64_t(frame) * 16'667).ok());
        }
        return page_faults() - before;
    };
    long first = faults_of_frames(0, 8);
    long later = faults_of_frames(8, 8);
    ASSERT_TRUE((*encoder)->finish().ok());
    // Before, the first frames touched about 2,700 pages (10 MiB: the input pictures and the
    // encoder's own frames); a few small blocks of their own are allowed.
    EXPECT_LT(first, later + 128) << "the first 8 frames touched " << first
                                  << " new pages, the next 8 " << later;
}

// Whatever the encoder does before its first frame leaves no trace in the file: it holds the
// frames it was given, the first of them a keyframe at time zero showing the first picture.
TEST(AvVideoEncoder, TheFileStartsWithTheFirstPictureGivenAsAKeyframe) {
    testing::TempDir dir;
    VideoEncoderSettings settings = software_settings(dir.path() / "segment.mp4", 320, 180);
    AvVideoEncoderFactory factory;
    auto encoder = factory.create(settings);
    ASSERT_TRUE(encoder.ok()) << fmt_error(encoder.error());
    std::vector<uint8_t> pixels(size_t(settings.width) * settings.height * 4);
    BgraView picture{pixels.data(), settings.width, settings.height, size_t(settings.width) * 4};
    constexpr int kFrames = 12;
    for (int frame = 0; frame < kFrames; ++frame) {
        // White first, then grey.
        std::fill(pixels.begin(), pixels.end(), frame == 0 ? 0xff : 0x60);
        ASSERT_TRUE((*encoder)->load(0, picture).ok());
        ASSERT_TRUE((*encoder)->encode(0, int64_t(frame) * 16'667).ok());
    }
    ASSERT_TRUE((*encoder)->finish().ok());
    std::string file = settings.output.string();
    std::string frames = testing::run_output(
        "ffprobe -v error -select_streams v:0 -show_entries frame=pts_time,key_frame -of "
        "csv=p=0 '" +
        file + "'");
    std::vector<std::string> lines;
    std::istringstream in(frames);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), size_t(kFrames)) << frames;
    // key_frame, pts_time (and whatever side data the frame carries).
    EXPECT_TRUE(lines.front().starts_with("1,0.000000")) << frames;
    std::string luma = testing::run_output("ffmpeg -v error -i '" + file +
                                           "' -frames:v 1 -vf scale=1:1 -f rawvideo -pix_fmt "
                                           "gray - 2>/dev/null");
    ASSERT_EQ(luma.size(), 1u);
    EXPECT_GT(uint8_t(luma[0]), 200) << "the first frame is not the first picture";
}

}  // namespace
}  // namespace zorvo
