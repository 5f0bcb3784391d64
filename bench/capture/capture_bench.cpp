// Capture benchmarks, each measured in one run against a peer program doing the same work on the
// same private Xvfb:
//   capture_bench screenshot [runs]   full-screen capture + PNG vs ImageMagick import and ffmpeg
//   capture_bench record [seconds]    sustained 1920x1080 60 fps libx264 recording vs ffmpeg
//   capture_bench convert [frames]    the encoder's BGRA to 4:2:0 conversion: libyuv vs the
//                                     libswscale path it replaced, same bands and threads
//   capture_bench png PICTURE [runs]  the screenshot's PNG settings against other zlib levels,
//                                     strategies and filters on a given picture: CPU and size
// Not a test: it prints figures and never fails on them.

#include <spng.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_session.h"
#include "capture/desktop_capture.h"
#include "capture/png_file.h"
#include "moving_picture_player.h"
#include "platform/linux/av_video_encoder.h"
#include "platform/linux/bgra_converter.h"
#include "platform/linux/x11_screen_source.h"
#include "support/temp_dir.h"
#include "swscale_converter.h"
#include "unit/capture/system_servers.h"
#include "unit/capture/x_pattern.h"

namespace {

using namespace zorvo;
using Clock = std::chrono::steady_clock;

// The picture size for every mode: the Xvfb screen, the recorded frame, the converter's input and
// the size string given to ffmpeg.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Measured on the steady clock, so a change of the wall clock during a run cannot skew a figure.
double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Stats {
    double min = 0, median = 0, p95 = 0;
};
// Sorts its own copy of the samples and picks by index, so it needs at least one sample. The
// median is the element at size/2, which is the upper middle one for an even count. The p95 is the
// element at size*95/100, kept within the last index. For example, with 15 runs the median is
// index 7 and the p95 is index 14. With 9 runs they are indexes 4 and 8.
Stats stats(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2],
            values[std::min(values.size() - 1, values.size() * 95 / 100)]};
}

// Runs argv to the end; returns its wall time in ms and adds its CPU seconds.
double run_timed(const std::vector<std::string>& argv, double* cpu_seconds = nullptr) {
    auto start = Clock::now();
    testing::ChildProcess child(argv);
    // Zeroed, so a CPU figure reads 0 for anything wait_exit does not fill in. The one-hour wait
    // only bounds a peer that never ends.
    rusage usage{};
    child.wait_exit(std::chrono::hours(1), &usage);
    double wall = ms_since(start);
    // CPU is user plus system time: whole seconds and microseconds are summed separately, then
    // joined as seconds.
    if (cpu_seconds != nullptr) {
        *cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    child.stop();
    return wall;
}

// RUSAGE_SELF counts every thread of this process, so the encoder's and converters' worker threads
// are included.
double cpu_seconds_self() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void print(const char* name, const Stats& s) {
    std::printf("  %-34s min %7.1f ms  median %7.1f ms  p95 %7.1f ms\n", name, s.min, s.median,
                s.p95);
}

// Every run times the capture and the PNG from one start. capture_only stops before the PNG is
// written, so the PNG's cost is the gap between the two figures. Each run writes over the same
// file.
int screenshot_bench(const testing::PrivateXServer& x, int runs) {
    testing::TempDir dir;
    X11ScreenSource screens(x.display());
    std::vector<double> ours, capture_only, import_times, ffmpeg_times;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        auto image = capture_desktop(screens);
        capture_only.push_back(ms_since(start));
        // A failed capture or write ends the benchmark with 1 rather than timing a partial run.
        if (!image ||
            !write_png_rgba(dir / "ours.png", image->width, image->height, image->pixels)) {
            std::fprintf(stderr, "capture failed\n");
            return 1;
        }
        ours.push_back(ms_since(start));
    }
    // "1920x1080", passed to x11grab so ffmpeg grabs the same area that capture_desktop covers.
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    // import and ffmpeg alternate within each run, so both meet the same load. Their wall time
    // includes starting the process, which a peer program always pays.
    for (int i = 0; i < runs; ++i) {
        // env sets DISPLAY for this child only; import takes the display from the environment.
        import_times.push_back(run_timed({"env", "DISPLAY=" + x.display(), "import", "-window",
                                          "root", (dir / "import.png").string()}));
        ffmpeg_times.push_back(
            run_timed({"ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-video_size", size, "-i",
                       x.display(), "-frames:v", "1", (dir / "ffmpeg.png").string()}));
    }
    // The ratios below divide by the capture-plus-PNG median, the work that matches what the peer
    // programs do.
    auto o = stats(ours), c = stats(capture_only), im = stats(import_times),
         ff = stats(ffmpeg_times);
    std::printf("screenshot %s, %d runs each\n", size.c_str(), runs);
    print("zorvo capture only", c);
    print("zorvo capture + PNG", o);
    print("import -window root", im);
    print("ffmpeg -f x11grab -frames:v 1", ff);
    std::printf("  median ratio: import / zorvo = %.1fx, ffmpeg / zorvo = %.1fx\n",
                im.median / o.median, ff.median / o.median);
    return 0;
}

int record_bench(const testing::PrivateXServer& x, int seconds) {
    testing::TempDir dir;
    // Moving content, the same for both recorders.
    testing::ChildProcess player = bench::start_moving_picture(x.display(), kWidth, kHeight);
    if (!player.started()) {
        std::fprintf(stderr, "the moving picture did not start\n");
        return 1;
    }

    X11ScreenSource screens(x.display());
    AvVideoEncoderFactory encoders;
    CaptureSessionOptions options;
    // The whole 1920x1080 screen from the origin, the same area ffmpeg grabs below.
    options.monitor = {"screen", 0, 0, kWidth, kHeight, true};
    // Matches ffmpeg's -preset ultrafast below, so both encoders do the same work per frame.
    options.preset = "ultrafast";
    CaptureFlags flags;
    flags.output_path = dir / "ours.mp4";
    flags.width = kWidth;
    flags.height = kHeight;
    flags.frame_rate = 60;
    // CPU and wall time start before the session does, so thread start-up and the stop's flush
    // count for our recorder just as process start and exit count for ffmpeg.
    double cpu_before = cpu_seconds_self();
    auto start = Clock::now();
    auto session = start_capture_session(screens, encoders, options, flags);
    if (!session) {
        std::fprintf(stderr, "%s\n", fmt_error(session.error()).c_str());
        return 1;
    }
    auto control = session->control;
    // Slots missed while the encoder's threads start are counted apart from the steady state.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const uint64_t missed_in_first_second = control->frames_missed.load();
    // main only passes a value above 1 (10 otherwise), so this second sleep lasts at least one
    // second and the total is `seconds`.
    std::this_thread::sleep_for(std::chrono::seconds(seconds - 1));
    // A failed stop is reported but not fatal: the counters are still read and printed.
    if (auto stopped = stop_capture_session(std::move(*session)); !stopped) {
        std::fprintf(stderr, "%s\n", fmt_error(stopped.error()).c_str());
    }
    double wall = ms_since(start) / 1000.0;
    double our_cpu = cpu_seconds_self() - cpu_before;
    uint64_t frames = control->frames_encoded.load();

    double ffmpeg_cpu = 0;
    // The same rate, size, codec, preset and pixel format as our session. ffmpeg's CPU comes from
    // its rusage when it is reaped, and -t bounds its length.
    double ffmpeg_wall =
        run_timed({"ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-framerate", "60",
                   "-video_size", "1920x1080", "-i", x.display(), "-t", std::to_string(seconds),
                   "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-b:v", "15M",
                   // Only the frames it grabbed, so CPU per frame compares.
                   "-vsync", "passthrough", (dir / "ffmpeg.mp4").string()},
                  &ffmpeg_cpu) /
        1000.0;
    // ffprobe counts the video packets of ffmpeg's file, which is the frames it encoded. atof
    // reads an empty answer as 0.
    std::string count = testing::run_output(
        "ffprobe -v error -count_packets -select_streams v:0 -show_entries "
        "stream=nb_read_packets -of csv=p=0 " +
        (dir / "ffmpeg.mp4").string());
    double ffmpeg_frames = std::atof(count.c_str());

    std::printf("recording 1920x1080 at 60 fps, libx264 ultrafast yuv420p, %d s\n", seconds);
    // "fps kept" is frames over our wall time. For example, 580 frames in 10.2 s gives 56.86. The
    // steady-state misses are the final count less the snapshot taken after the first second.
    std::printf(
        "  zorvo : %llu frames, %.2f fps kept, %llu slots missed (%llu after the first second), "
        "%.2f CPU s per recorded s\n",
        (unsigned long long)frames, double(frames) / wall,
        (unsigned long long)control->frames_missed.load(),
        (unsigned long long)(control->frames_missed.load() - missed_in_first_second),
        our_cpu / wall);
    // ffmpeg's fps divides by the requested seconds, not by its wall time.
    std::printf("  ffmpeg: %.0f frames grabbed, %.2f fps kept, %.2f CPU s per recorded s\n",
                ffmpeg_frames, ffmpeg_frames / seconds, ffmpeg_cpu / ffmpeg_wall);
    // On a machine too busy to give either recorder the CPU it asks for, CPU per recorded second
    // only shows what each got; CPU per frame still compares the work.
    std::printf("  CPU per frame: zorvo %.2f ms, ffmpeg %.2f ms (zorvo / ffmpeg = %.2f)\n",
                1000.0 * our_cpu / double(frames), 1000.0 * ffmpeg_cpu / ffmpeg_frames,
                (our_cpu / double(frames)) / (ffmpeg_cpu / ffmpeg_frames));
    // Both ratios compare CPU seconds per wall second. A first figure above 1 means ffmpeg used
    // more.
    std::printf("  CPU ratio ffmpeg / zorvo = %.2f (zorvo / ffmpeg = %.2f)\n",
                (ffmpeg_cpu / ffmpeg_wall) / (our_cpu / wall),
                (our_cpu / wall) / (ffmpeg_cpu / ffmpeg_wall));
    return 0;
}

// Wall and CPU milliseconds a frame for one converter over `frames` conversions of a picture
// that changes every frame (so no cache holds the last result).
template <typename Converter>
void measure_conversion(const char* name, Converter& converter, int frames, AVFrame* out) {
    // Tight rows of 4-byte BGRA pixels: 7680 bytes for 1920 pixels.
    const size_t stride = size_t(kWidth) * 4;
    std::vector<std::vector<uint8_t>> pictures(4, std::vector<uint8_t>(stride * kHeight));
    for (size_t i = 0; i < pictures.size(); ++i) {
        // b*7 + i*31 wraps modulo 256. The per-picture offset makes each of the four pictures
        // differ from the one converted before it.
        for (size_t b = 0; b < pictures[i].size(); ++b) pictures[i][b] = uint8_t(b * 7 + i * 31);
    }
    // Ten untimed conversions first, so first-use setup of the converter does not land in the
    // figures.
    for (int i = 0; i < 10; ++i) converter.convert(pictures[0].data(), stride, out);
    std::vector<double> times;
    double cpu_before = cpu_seconds_self();
    auto start_all = Clock::now();
    for (int i = 0; i < frames; ++i) {
        auto start = Clock::now();
        converter.convert(pictures[size_t(i) % pictures.size()].data(), stride, out);
        times.push_back(ms_since(start));
    }
    // Process CPU includes the band worker threads. With several bands it can exceed the wall
    // figure: 4 bands busy 2 ms each read about 8 ms CPU against about 2 ms wall.
    double cpu_ms = (cpu_seconds_self() - cpu_before) * 1000.0 / frames;
    double wall_ms = ms_since(start_all) / frames;
    auto s = stats(times);
    std::printf("  %-26s median %6.2f ms  p95 %6.2f ms  mean wall %6.2f ms  CPU %6.2f ms a frame\n",
                name, s.median, s.p95, wall_ms, cpu_ms);
}

int convert_bench(int frames) {
    // Between 1 and 4 bands: 4 on an 8-thread machine, 1 on a single thread. The loop below then
    // repeats the test with 1 band, so a one-band machine measures the same setting twice.
    const unsigned bands = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::printf("BGRA %dx%d to yuv420p, %d frames, %u bands\n", kWidth, kHeight, frames, bands);
    // One output frame serves both converters. av_frame_get_buffer with alignment 0 picks the
    // default plane layout and fails with a negative code.
    AVFrame* out = av_frame_alloc();
    out->format = AV_PIX_FMT_YUV420P;
    out->width = kWidth;
    out->height = kHeight;
    if (av_frame_get_buffer(out, 0) < 0) return 1;
    for (unsigned b : {bands, 1u}) {
        SwscaleBgraConverter sws(kWidth, kHeight, AV_PIX_FMT_YUV420P, b);
        BgraConverter yuv(kWidth, kHeight, AV_PIX_FMT_YUV420P, b);
        std::string sws_name = "libswscale, " + std::to_string(b) + " band(s)";
        std::string yuv_name = "libyuv, " + std::to_string(b) + " band(s)";
        // Interleaved halves, so both see the same load.
        for (int round = 0; round < 2; ++round) {
            // frames/2 per call over two rounds gives each converter `frames` conversions in
            // total. With the default 600, each line covers 300, and each converter prints two
            // lines per band count.
            measure_conversion(sws_name.c_str(), sws, frames / 2, out);
            measure_conversion(yuv_name.c_str(), yuv, frames / 2, out);
        }
    }
    av_frame_free(&out);
    return 0;
}

// CPU of the calling thread only, in milliseconds, so the PNG figures leave out any other thread
// of the process.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// One way of writing the PNG: the options libspng takes for it.
struct PngChoice {
    const char* name;
    int level;
    int strategy;
    int filters;
};

// Encodes RGBA pixels to memory with the given choice; the encoded size, or 0 on failure.
size_t encode_png(const PngChoice& choice, uint32_t width, uint32_t height,
                  const std::vector<uint8_t>& rgba) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    // Each option is set only while rc is still 0, so the first failure skips every later step and
    // the function returns 0.
    int rc = spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    if (rc == 0) rc = spng_set_ihdr(ctx, &ihdr);
    if (rc == 0) rc = spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, choice.level);
    if (rc == 0) rc = spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, choice.strategy);
    if (rc == 0) rc = spng_set_option(ctx, SPNG_FILTER_CHOICE, choice.filters);
    if (rc == 0)
        rc = spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t size = 0;
    int error = 0;
    // The buffer is requested only after a successful encode. The bytes are freed at once, because
    // only their count matters here.
    void* out = rc == 0 ? spng_get_png_buffer(ctx, &size, &error) : nullptr;
    std::free(out);
    spng_ctx_free(ctx);
    return out != nullptr ? size : 0;
}

// Decodes the given PNG once to RGBA8, then encodes that same pixel buffer `runs` times with each
// choice.
int png_bench(const char* picture, int runs) {
    std::ifstream in(picture, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    spng_ctx* dec = spng_ctx_new(0);
    spng_set_png_buffer(dec, file.data(), file.size());
    spng_ihdr ihdr{};
    size_t length = 0;
    // A file that is missing or not a PNG fails its header read, which ends the mode with 1. A
    // nonzero size result is also an error.
    if (spng_get_ihdr(dec, &ihdr) != 0 || spng_decoded_image_size(dec, SPNG_FMT_RGBA8, &length)) {
        std::fprintf(stderr, "cannot read %s\n", picture);
        return 1;
    }
    std::vector<uint8_t> rgba(length);
    spng_decode_image(dec, rgba.data(), length, SPNG_FMT_RGBA8, 0);
    spng_ctx_free(dec);
    // X gives every pixel an opaque alpha: the capture writes RGBA with alpha 255.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    // The filter flags are bits, so a choice can combine them, as sub | up does.
    const int none = SPNG_FILTER_CHOICE_NONE, sub = SPNG_FILTER_CHOICE_SUB,
              up = SPNG_FILTER_CHOICE_UP, paeth = SPNG_FILTER_CHOICE_PAETH,
              all = SPNG_FILTER_CHOICE_ALL;
    const PngChoice choices[] = {
        {"level 1 rle, sub (screenshots until now)", 1, Z_RLE, sub},
        {"level 1 huffman only, none (the still until now)", 1, Z_HUFFMAN_ONLY, none},
        {"level 1 default, none (the one setting now)", 1, Z_DEFAULT_STRATEGY, none},
        {"level 1 default, sub", 1, Z_DEFAULT_STRATEGY, sub},
        {"level 1 default, up", 1, Z_DEFAULT_STRATEGY, up},
        {"level 1 default, sub|up", 1, Z_DEFAULT_STRATEGY, sub | up},
        {"level 1 default, paeth", 1, Z_DEFAULT_STRATEGY, paeth},
        {"level 1 filtered, sub", 1, Z_FILTERED, sub},
        {"level 1 rle, none", 1, Z_RLE, none},
        {"level 1 rle, up", 1, Z_RLE, up},
        {"level 2 default, none", 2, Z_DEFAULT_STRATEGY, none},
        {"level 2 default, sub", 2, Z_DEFAULT_STRATEGY, sub},
        {"level 3 default, none", 3, Z_DEFAULT_STRATEGY, none},
        {"level 3 default, sub", 3, Z_DEFAULT_STRATEGY, sub},
        {"level 6 default, all filters", 6, Z_DEFAULT_STRATEGY, all},
    };
    std::printf("%s, %ux%u, %d encodes each: CPU per encode (median, min), size\n", picture,
                ihdr.width, ihdr.height, runs);
    for (const PngChoice& choice : choices) {
        std::vector<double> cpu;
        size_t size = 0;
        // size is overwritten on each run; a given choice yields the same bytes each time, so the
        // last value stands for all.
        for (int i = 0; i < runs; ++i) {
            double start = thread_cpu_ms();
            size = encode_png(choice, ihdr.width, ihdr.height, rgba);
            cpu.push_back(thread_cpu_ms() - start);
        }
        // The median and the minimum of the CPU samples; with the default 9 runs these are the
        // sorted indexes 4 and 0.
        Stats s = stats(cpu);
        std::printf("  %-46s %7.1f ms  %7.1f ms  %7zu bytes\n", choice.name, s.median, s.min, size);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "screenshot";
    // atoi gives 0 for a missing or non-numeric count, which every mode below replaces with its
    // default.
    int amount = argc > 2 ? std::atoi(argv[2]) : 0;
    // convert and png need no X server, so they return before Xvfb is started.
    if (mode == "convert") return convert_bench(amount > 0 ? amount : 600);
    // Without a picture path, "png" falls through to the screenshot benchmark, as any unknown mode
    // does.
    if (mode == "png" && argc > 2) return png_bench(argv[2], argc > 3 ? std::atoi(argv[3]) : 9);
    testing::PrivateXServer x(kWidth, kHeight);
    // An empty display name is how PrivateXServer reports that Xvfb did not start.
    if (x.display().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    // Painted once before either benchmark, so every capture and every peer program sees the same
    // screen.
    testing::paint_root(x.display());
    // A count of 1 or less becomes 10, because record_bench sleeps a first second and then
    // seconds-1.
    if (mode == "record") return record_bench(x, amount > 1 ? amount : 10);
    return screenshot_bench(x, amount > 0 ? amount : 15);
}
