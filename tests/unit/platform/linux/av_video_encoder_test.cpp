#include "platform/linux/av_video_encoder.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

        VideoEncoderSettings settings;
        settings.output = file;
        settings.width = 320;
        settings.height = 180;
        settings.allow_hardware = false;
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

}  // namespace
}  // namespace zorvo
