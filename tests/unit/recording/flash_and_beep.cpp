/*
 * Plays a beep and a white flash together: the calling thread writes a 1 kHz tone to a PulseAudio
 * stream in 5 ms chunks, and a painter thread paints the X root window at the playback times the
 * sound server's latency points to. The two threads share one mutex over a queue of timed paints,
 * the list of painted flashes and a done flag. Once the sound is drained, the painter finishes its
 * queue and is joined, and flashes and beeps are paired by index. The other helpers run ffmpeg on
 * a recorded file to find where its picture turns bright and where its sound turns loud.
 */
#include "unit/recording/flash_and_beep.h"

#include <X11/Xlib.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"
#include "unit/capture/system_servers.h"

namespace zorvo::testing {
namespace {

using steady = std::chrono::steady_clock;
constexpr int kRate = 48000;
// 240 samples per chunk, so a time in milliseconds divided by 5 gives a chunk index: a beep at
// 1000 ms starts at chunk 200.
constexpr int kChunk = kRate / 200;  // 5 ms

// Paints the root window black or white from its own connection, at the times it is given.
class Painter {
  public:
    explicit Painter(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        // Painting black at once makes the screen start dark, so the first white paint is a
        // visible change.
        if (display_ != nullptr) paint(false);
    }
    ~Painter() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }
    // When the screen changed: at some moment between sending the request and its answer.
    struct Painted {
        std::chrono::steady_clock::time_point sent;
        std::chrono::steady_clock::time_point answered;
    };
    // XSync waits for the server's reply, so the real change lies between `sent` (taken before the
    // round trip) and `answered`.
    Painted paint(bool white) {
        Window root = DefaultRootWindow(display_);
        int screen = DefaultScreen(display_);
        XSetWindowBackground(display_, root,
                             white ? WhitePixel(display_, screen) : BlackPixel(display_, screen));
        XClearWindow(display_, root);
        auto sent = std::chrono::steady_clock::now();
        XSync(display_, False);
        return {sent, std::chrono::steady_clock::now()};
    }

  private:
    Display* display_;
};

}  // namespace

FlashAndBeepResult flash_and_beep(const std::string& display, const std::string& sound_server,
                                  const std::vector<std::chrono::milliseconds>& at,
                                  std::chrono::milliseconds length,
                                  const std::function<size_t()>& flashes_seen) {
    Painter painter(display);
    if (!painter.ok()) return {false, "cannot open the display", {}, {}, {}, {}, {}};

    pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
    // A short playback buffer keeps the server's latency, and its error, small.
    pa_buffer_attr attributes{uint32_t(-1), uint32_t(kChunk * 2 * 4), uint32_t(-1), uint32_t(-1),
                              uint32_t(-1)};
    int error = 0;
    pa_simple* out = pa_simple_new(sound_server.c_str(), "zorvo-test", PA_STREAM_PLAYBACK, nullptr,
                                   "beep", &spec, nullptr, &attributes, &error);
    if (out == nullptr)
        return {false, std::string("cannot play sound: ") + pa_strerror(error), {}, {}, {}, {}, {}};

    // The painter runs on its own thread so that a flash lands at its instant while the sound
    // keeps flowing.
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::pair<steady::time_point, bool>> paints;
    std::vector<Painter::Painted> flashes;
    bool done = false;
    // Takes the queued paints in the order they were added, sleeping until each one's time without
    // holding the lock, so the sound loop can keep adding paints.
    std::thread paint_thread([&] {
        std::unique_lock lock(mutex);
        while (true) {
            wake.wait(lock, [&] { return done || !paints.empty(); });
            // Ends only once `done` is set and the queue is empty, so every scheduled paint, the
            // black ones included, is done before the join.
            if (paints.empty()) return;
            auto [when, white] = paints.front();
            lock.unlock();
            std::this_thread::sleep_until(when);
            if (!white && flashes_seen) {
                // Only this thread adds to `flashes`, so its size is the count of white paints so
                // far; the black paint waits until the grab has shown that many.
                size_t painted_white = flashes.size();
                auto give_up = steady::now() + std::chrono::seconds(20);
                while (flashes_seen() < painted_white && steady::now() < give_up) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }
            auto painted = painter.paint(white);
            lock.lock();
            if (white) flashes.push_back(painted);
            // The entry is removed only after painting, so the queue is not empty while a paint is
            // still in progress.
            paints.erase(paints.begin());
        }
    });

    // For example, a length of 200 ms gives 40 chunks; with the last start at 1000 ms, the loop
    // runs to chunk 200 + 40 + 40 = 280, leaving 200 ms of silence at the end.
    long length_chunks = long(length.count()) / 5;
    long last_chunk = long(at.empty() ? 0 : at.back().count()) / 5 + length_chunks + 40;
    std::vector<int16_t> samples(kChunk);
    std::vector<steady::time_point> beeps;
    FlashAndBeepResult result{true, {}, {}, {}, {}, {}, {}};
    for (long chunk = 0; chunk <= last_chunk; ++chunk) {
        std::optional<long> beep_chunk;
        for (auto start : at) {
            long first = long(start.count()) / 5;
            // If two beeps overlap, the later start in `at` wins, and `beep_chunk` is the index
            // within that beep.
            if (chunk >= first && chunk < first + length_chunks) beep_chunk = chunk - first;
        }
        for (int i = 0; i < kChunk; ++i) {
            // Time is counted from the beep's own first sample, so each beep starts at phase zero.
            double t = double(beep_chunk.value_or(0) * kChunk + i) / kRate;
            samples[size_t(i)] = beep_chunk ? int16_t(20000 * std::sin(2 * M_PI * 1000 * t)) : 0;
        }
        // The latency is read before this chunk is written, so `when` is the moment this chunk
        // begins to play.
        if (beep_chunk == 0 || beep_chunk == length_chunks - 1) {
            // The sound written now plays after what the server still holds.
            auto asked = steady::now();
            pa_usec_t latency = pa_simple_get_latency(out, &error);
            auto answered = steady::now();
            auto when = answered + std::chrono::microseconds(latency);
            if (beep_chunk == 0) {
                beeps.push_back(when);
                result.beep_unsure.push_back(
                    std::chrono::duration<double>(answered - asked).count());
            }
            // The black paint is put 5 ms later, at the end of the last chunk, so the flash covers
            // the whole beep.
            if (beep_chunk == length_chunks - 1) when += std::chrono::milliseconds(5);
            std::lock_guard lock(mutex);
            paints.emplace_back(when, beep_chunk == 0);
            wake.notify_one();
        }
        // On a failed write, the result is replaced by the error and the loop stops. The stream is
        // still drained and the painter still joined below.
        if (pa_simple_write(out, samples.data(), samples.size() * sizeof(int16_t), &error) < 0) {
            result = {
                false, std::string("cannot play sound: ") + pa_strerror(error), {}, {}, {}, {}, {}};
            break;
        }
    }
    // Draining first lets every queued paint fall due before the painter is told to stop.
    pa_simple_drain(out, &error);
    pa_simple_free(out);
    {
        std::lock_guard lock(mutex);
        done = true;
        wake.notify_one();
    }
    paint_thread.join();
    // Any surplus beeps or flashes are left unpaired. For example, sent at 0 and answered at 8 ms
    // put the flash at 4 ms, give-or-take 0.004 s.
    for (size_t i = 0; i < beeps.size() && i < flashes.size(); ++i) {
        auto [sent, answered] = flashes[i];
        auto flash = sent + (answered - sent) / 2;
        result.flashes.push_back(flash);
        result.beep_after_flash.push_back(std::chrono::duration<double>(beeps[i] - flash).count());
        result.flash_unsure.push_back(std::chrono::duration<double>(answered - sent).count() / 2);
    }
    result.beeps = beeps;
    return result;
}

namespace {

// Each frame's time and mean brightness (0..255).
std::vector<std::pair<double, double>> frame_brightness(const std::string& file) {
    TempDir dir;
    std::string log = (dir / "video.log").string();
    // showinfo writes each frame's pts_time and its per-plane mean to stderr. The regex keeps the
    // first plane's mean as the brightness.
    run_output("ffmpeg -v info -i '" + file + "' -map 0:v:0 -vf showinfo -f null - 2>'" + log +
               "'");
    std::vector<std::pair<double, double>> frames;
    std::ifstream video_log(log);
    std::regex frame(R"(pts_time:([0-9.]+).*mean:\[([0-9]+))");
    for (std::string line; std::getline(video_log, line);) {
        std::smatch m;
        if (std::regex_search(line, m, frame)) {
            frames.emplace_back(std::atof(m[1].str().c_str()), std::atof(m[2].str().c_str()));
        }
    }
    return frames;
}

struct DecodedSound {
    double start = 0;
    std::vector<int16_t> samples;  // mono, 48 kHz
};

DecodedSound decode_sound(const std::string& file) {
    TempDir dir;
    std::string audio_log = (dir / "audio.log").string();
    std::string pcm =
        run_output("ffmpeg -v info -i '" + file +
                   "' -map 0:a:0 -af ashowinfo -ac 1 -ar 48000 -f s16le - 2>'" + audio_log + "'");
    DecodedSound sound;
    // Two bytes per sample; an odd trailing byte is dropped.
    sound.samples.resize(pcm.size() / 2);
    std::memcpy(sound.samples.data(), pcm.data(), sound.samples.size() * 2);
    std::ifstream audio_in(audio_log);
    std::regex first(R"(pts_time:(-?[0-9.]+))");
    for (std::string line; std::getline(audio_in, line);) {
        std::smatch m;
        // The first ashowinfo line with a pts_time gives the sound's start on the file's timeline;
        // without one, `start` stays 0.
        if (line.find("ashowinfo") != std::string::npos && std::regex_search(line, m, first)) {
            sound.start = std::atof(m[1].str().c_str());
            break;
        }
    }
    return sound;
}

}  // namespace

// A span is recorded only when a bright frame (mean above 128) directly follows a dark one.
// Further bright frames add nothing, and a file that opens bright yields no span for that first
// flash.
std::vector<FlashSpan> flash_spans(const std::string& file) {
    std::vector<FlashSpan> spans;
    std::optional<double> dark_at;
    for (auto [time, brightness] : frame_brightness(file)) {
        if (brightness > 128) {
            if (dark_at) spans.push_back({*dark_at, time});
            dark_at.reset();
        } else {
            dark_at = time;
        }
    }
    return spans;
}

// `quiet` starts at 0, so a loud sample is an onset only after at least 4800 quiet samples. The
// quiet count resets on every loud sample, so the zero crossings inside a beep do not start new
// ones. For example, the first loud sample at index 96000 gives start + 2 s.
std::vector<double> beep_times(const std::string& file) {
    DecodedSound sound = decode_sound(file);
    std::vector<double> times;
    size_t quiet = 0;
    for (size_t i = 0; i < sound.samples.size(); ++i) {
        if (std::abs(int(sound.samples[i])) > 4000) {
            if (quiet >= kRate / 10) times.push_back(sound.start + double(i) / kRate);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return times;
}

}  // namespace zorvo::testing
