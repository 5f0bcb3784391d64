// A saved clip joined from many segments, with the real ffmpeg: segments made the way the buffer
// makes them (picture at 60 fps, lossless sound of exactly the picture's length), none of them a
// whole number of milliseconds long.
#include <gtest/gtest.h>

#include <cmath>

#include "app/app_handle.h"
#include "app/settings_file.h"
#include "media/encoder_choice.h"
#include "platform/linux/posix_process_runner.h"
#include "recording/replay_buffer.h"
#include "recording/save_clip.h"
#include "support/fake_app.h"
#include "unit/capture/system_servers.h"
#include "unit/recording/flash_and_beep.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using testing::run_output;

// 17 frames at 60 fps, and `samples` of sound at 48 kHz. `marked` turns the picture white and
// plays a beep over the same 100 ms from 0.1 s on.
void make_segment(const fs::path& file, bool marked, int samples) {
    std::string flash = marked ? ",drawbox=c=white:t=fill:enable=between(n\\,6\\,11)" : "";
    std::string beep = marked ? "0.6*sin(2*PI*1000*t)*gte(t,0.1)*lt(t,0.2)" : "0*t";
    run_output("ffmpeg -v error -y -f lavfi -i \"color=black:s=64x48:r=60" + flash +
               "\" -f lavfi -i \"aevalsrc='" + beep +
               "':s=48000:c=stereo\" -frames:v 17 -af atrim=end_sample=" + std::to_string(samples) +
               " -c:v libx264 -preset ultrafast -bf 0 -c:a alac '" + file.string() + "' 2>&1");
}

TEST(SavedClipOfManySegments, KeepsItsSoundWithItsPictureAfterEveryJoin) {
    // How long each segment's picture lasts, in frames: its last frame lasts until the successor's
    // first, which the successor grabbed on a clock of its own, so mostly not a whole frame later.
    for (double frames : {17.0, 16.6, 16.3}) {
        SCOPED_TRACE("segments of " + std::to_string(frames) + " frames");
        testing::FakeApp app;
        PosixProcessRunner runner;
        app.processes.delegate = &runner;
        set_force_software_encoder(true);
        AppHandle& handle = app.handle();
        Settings settings;
        settings.record_system_audio = false;
        settings.discord_rpc_enabled = false;
        settings.fps = 60;
        ASSERT_TRUE(save_settings(handle, settings).ok());

        fs::path folder = app.temp.path() / "buffer";
        fs::create_directories(folder);
        const double seconds = frames / 60.0;
        const int samples = int(std::lround(seconds * 48000));
        fs::path plain = folder / "plain.mp4";
        make_segment(plain, false, samples);
        ASSERT_TRUE(fs::exists(plain));
        // 99 joins ahead of the flash and its beep, which the last segment holds.
        BufferEngine& engine = app.state.buffer;
        engine.running->store(true);
        engine.clip_length->store(600);
        engine.segment_length.store(kSegmentLength);
        constexpr int kSegments = 100;
        for (int i = 0; i < kSegments; ++i) {
            fs::path segment = folder / ("seg-" + std::to_string(i) + ".mp4");
            if (i + 1 < kSegments) {
                fs::copy_file(plain, segment);
            } else {
                make_segment(segment, true, samples);
            }
            list_segment(engine, segment, seconds);
        }
        Status saved = save_last_clip(handle);
        ASSERT_TRUE(saved.ok()) << fmt_error(saved.error());

        fs::path clip;
        for (const auto& e : fs::directory_iterator(app.temp.path() / "Videos" / "Zorvo")) {
            if (e.path().extension() == ".mp4") clip = e.path();
        }
        ASSERT_FALSE(clip.empty());
        auto flashes = testing::flash_spans(clip.string());
        auto beeps = testing::beep_times(clip.string());
        ASSERT_EQ(flashes.size(), 1u);
        ASSERT_EQ(beeps.size(), 1u);
        double made = (kSegments - 1) * seconds + 0.1;
        std::string where = "beep at " + std::to_string(beeps[0]) + ", flash between " +
                            std::to_string(flashes[0].dark) + " and " +
                            std::to_string(flashes[0].bright) + ", made at " + std::to_string(made);
        // Made at one instant: the beep lies where the picture turns white, within 20 ms.
        EXPECT_GT(beeps[0], flashes[0].dark - 0.02) << where;
        EXPECT_LT(beeps[0], flashes[0].bright + 0.02) << where;
        // And both where they were made: the joins add no time to the clip, and a picture on a
        // frame rate of its own shows each moment on the nearest frame of the clip's.
        EXPECT_NEAR(beeps[0], made, 0.005) << where;
        EXPECT_NEAR(flashes[0].bright, made, 0.5 / 60 + 0.001) << where;
    }
}

}  // namespace
}  // namespace zorvo
