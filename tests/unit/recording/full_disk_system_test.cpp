// The replay buffer on a file system that fills up while it records: a small tmpfs, mounted in a
// user and mount namespace of a copy of this test so that no root is needed, with the libav
// encoder recording a counter on a private Xvfb, the system sound of a private PulseAudio and the
// real ffmpeg muxing them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/app_handle.h"
#include "recording/replay_buffer.h"
#include "support/fake_app.h"
#include "support/real_capture_app.h"
#include "support/small_file_system.h"
#include "unit/capture/system_servers.h"
#include "unit/recording/recording_fakes.h"
#include "unit/recording/x_counter.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::shell_quoted;

// Room for the few segments a 5-second clip keeps, and little more.
constexpr const char* kSmallFileSystemSize = "4m";

// Whether ffprobe finds the video's length: a file whose end was never written has none.
bool readable(const fs::path& video) {
    std::string out =
        testing::run_output("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                            shell_quoted(video.string()) + " 2>&1");
    return std::atof(out.c_str()) > 0;
}

std::vector<fs::path> listed(BufferEngine& engine) {
    return engine.segments->with([](auto& list) { return list; });
}

void record_onto_a_disk_that_fills(const fs::path& small) {
    testing::PrivateXServer x(320, 240);
    testing::PrivateSoundServer sound;
    ASSERT_FALSE(x.display().empty());
    ASSERT_TRUE(sound.ready());
    // A picture that changes every frame, so the encoder writes all along.
    testing::Counter counter(x.display(), 10ms);
    testing::RealCaptureApp real(x.display(), sound.server());
    testing::FakeApp& app = real.app;
    AppHandle& handle = real.handle;
    BufferEngine& engine = app.state.buffer;

    // Every way out of the test stops the buffer and waits for its threads, which use the app.
    struct StopsTheBuffer {
        BufferEngine& engine;
        ~StopsTheBuffer() {
            stop_buffer_engine(engine);
            testing::wait_until([&] { return engine.live_threads->load() == 0; }, 120s);
        }
    } stops{engine};
    BufferOptions options;
    options.folder = small / "buffer";
    options.clip_length_sec = 5;
    options.timings.segment = 1000ms;
    options.timings.failed_pause = 100ms;
    options.timings.settle = {50ms, 20ms, 2000ms, 3};
    ASSERT_TRUE(start_buffer_engine(handle, engine, options).ok());
    // Generous deadlines: a loaded machine is slow, only a hang fails.
    ASSERT_TRUE(testing::wait_until([&] { return listed(engine).size() >= 2; }, 120s));

    // The disk fills while segments record: the user is told, once.
    testing::fill_file_system(small / "filler");
    ASSERT_TRUE(testing::wait_until([&] { return !testing::capture_errors(app).empty(); }, 120s));
    uint64_t told_at = engine.segment_counter->load();
    EXPECT_NE(testing::capture_errors(app).front().payload.find(
                  "The disk is full: no room is left in " + options.folder.string()),
              std::string::npos)
        << testing::capture_errors(app).front().payload;
    // Several more segments try and fail, silently. What is listed is whole: a segment whose
    // file could not be completed is not.
    ASSERT_TRUE(
        testing::wait_until([&] { return engine.segment_counter->load() >= told_at + 3; }, 120s));
    EXPECT_EQ(testing::capture_errors(app).size(), 1u);
    for (const auto& segment : listed(engine)) EXPECT_TRUE(readable(segment)) << segment;

    // Space comes back: the buffer lists new segments, and no failed one is left on the disk.
    fs::remove(small / "filler");
    uint64_t freed_at = engine.segment_counter->load();
    ASSERT_TRUE(testing::wait_until(
        [&] {
            auto segments = listed(engine);
            return !segments.empty() && testing::segment_number(segments.back()).value() > freed_at;
        },
        120s));
    EXPECT_EQ(testing::segments_left_behind(options.folder, engine), std::vector<fs::path>{});
    EXPECT_EQ(testing::capture_errors(app).size(), 1u);
}

TEST(BufferOnAFullDisk, TellsTheUserOnceLeavesNoSegmentFileBehindAndRecovers) {
    if (auto small = testing::on_small_file_system(kSmallFileSystemSize)) {
        record_onto_a_disk_that_fills(*small);
    }
}

}  // namespace
}  // namespace zorvo
