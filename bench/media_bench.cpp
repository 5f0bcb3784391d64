// Media benchmarks: export speed, library listing and thumbnail cache. Run by hand:
//   build/release/bench/media_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "app/app_folders.h"
#include "media/encoder_choice.h"
#include "media/export_clip.h"
#include "media/local_library.h"
#include "media/thumbnails.h"
#include "platform/linux/posix_process_runner.h"
#include "repeat_timing.h"
#include "support/fake_app.h"
#include "support/test_clip.h"

namespace fs = std::filesystem;
using namespace zorvo;
using bench::repeat;
using bench::Stats;
using Clock = std::chrono::steady_clock;

namespace {

// The one real process runner, set as the fake app's delegate so exports and thumbnails start
// actual programs.
PosixProcessRunner runner;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A 10 s 1920x1080 30 fps testsrc2 clip. True only when the generator exits with 0.
bool make_clip(const fs::path& out) {
    testing::TestClip clip;
    clip.picture = "testsrc2";
    clip.width = 1920;
    clip.height = 1080;
    clip.rate = 30;
    clip.seconds = 10;
    return testing::make_test_clip(clip, out).exit_code == 0;
}

// Only export_clip is timed. The realtime factor always divides the 10 s source by the wall time,
// so 4 s gives 2.50x.
void export_bench(AppHandle& app, const fs::path& clip, const char* label, const char* spec) {
    auto edit = read_edit_spec(Json::parse(spec)).value();
    auto start = Clock::now();
    auto out = export_clip(app, clip.string(), edit, false);
    double took = seconds_since(start);
    if (!out) {
        std::printf("%s: failed: %s\n", label, out.error().text().c_str());
        return;
    }
    std::printf("%-34s %6.2f s wall, realtime factor %.2fx (10 s of source)\n", label, took,
                10.0 / took);
}

}  // namespace

int main() {
    testing::FakeApp fake;
    fake.processes.delegate = &runner;
    AppHandle& app = fake.handle();
    fs::path media = videos_folder(app).value();
    // Software encoding, so the exports use libx264 as the labels say.
    set_force_software_encoder(true);

    fs::path clip = media / "source-1080p.mp4";
    if (!make_clip(clip)) {
        std::printf("could not make the 1080p source clip\n");
        return 1;
    }
    export_bench(app, clip, "MP4 crop+text+speed 2 (libx264)",
                 R"({"start":0,"end":10,"speed":2,"crop":{"x":100,"y":50,"width":1281,"height":721},
                     "text":[{"text":"Zorvo: 100% it's","x":150,"y":100,"size":48,"color":"#ffffff"}]})");
    export_bench(app, clip, "GIF 360p", R"({"start":0,"end":10,"format":"gif"})");

    fs::path thumb_source = media / "thumb-source.mp4";
    fs::copy_file(clip, thumb_source);
    // Removing the thumbs folder before each job makes all 5 runs cache misses; the 200 runs below
    // keep it and hit.
    Stats miss = repeat(5, [&] {
        fs::remove_all(local_app_folder(app).value() / "thumbs");
        (void)thumbnail_job(app, thumb_source.string());
    });
    Stats hit = repeat(200, [&] { (void)thumbnail_job(app, thumb_source.string()); });
    std::printf("thumbnail miss (1080p video)        p50 %8.2f ms  p95 %8.2f ms\n", miss.p50,
                miss.p95);
    std::printf("thumbnail hit                       p50 %8.3f ms  p95 %8.3f ms\n", hit.p50,
                hit.p95);

    // Names run from zorvo-1000000 to zorvo-1000999. i%4==0 gives 250 .png files. Of the rest,
    // multiples of 7 give 107 .tmp.mp4 files (143 multiples of 7 less 36 multiples of 28). The
    // other 643 are .mp4.
    for (int i = 0; i < 1000; ++i) {
        const char* ext = i % 4 == 0 ? ".png" : i % 7 == 0 ? ".tmp.mp4" : ".mp4";
        std::ofstream(media / ("zorvo-" + std::to_string(1000000 + i) + ext)) << i;
    }
    (void)list_local_files(app);
    size_t count = 0;
    Stats list = repeat(50, [&] { count = list_local_files(app).value().size(); });
    std::printf("list_local_files, %zu of 1000 files p50 %8.3f ms  p95 %8.3f ms (warm)\n", count,
                list.p50, list.p95);
    return 0;
}
