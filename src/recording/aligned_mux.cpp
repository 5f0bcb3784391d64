/*
 * Lines a capture's WAV files up with its copied video stream in one ffmpeg run. place_sound works
 * out each WAV's lead over the first frame: it uses the source's sample clock when there is one,
 * and otherwise the WAV length that wav_seconds reads, counted back from the stop time by
 * audio_lead. aligned_mux_args turns those leads into input seeks or adelay filters, then mixes
 * and pads the sound. mux_aligned runs that command into a temporary path and moves the result
 * onto the output.
 */
#include "recording/aligned_mux.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace zorvo {
namespace fs = std::filesystem;

std::string seconds_text(double seconds) {
    char text[64];
    // Negative seconds are clamped, so -0.2 prints as 0.000000 and never reaches ffmpeg as a
    // negative time.
    std::snprintf(text, sizeof text, "%.6f", std::max(0.0, seconds));
    return text;
}

std::optional<double> wav_seconds(const fs::path& wav) {
    std::ifstream in(wav, std::ios::binary);
    char riff[12];
    // The 12-byte RIFF or RF64 header is skipped unchecked; only the chunks after it are read.
    if (!in.read(riff, 12)) return std::nullopt;
    uint64_t rf64_data = 0;
    uint32_t byte_rate = 0;
    std::optional<uint64_t> data;
    auto u32 = [](const unsigned char* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    // Reads at most 64 chunks, each padded to an even length. "fmt " gives the bytes per second at
    // offset 8, and "ds64" gives RF64's 64-bit data size at offset 8.
    for (int chunks = 0; chunks < 64 && !data; ++chunks) {
        unsigned char head[8];
        if (!in.read(reinterpret_cast<char*>(head), 8)) break;
        uint32_t size = u32(head + 4);
        std::vector<unsigned char> body;
        if (std::memcmp(head, "data", 4) == 0) {
            // RF64 stores 0xFFFFFFFF here, and the size read from the ds64 chunk replaces it.
            data = size == 0xFFFFFFFFu ? rf64_data : size;
            break;
        }
        body.resize(size + (size & 1));
        if (!in.read(reinterpret_cast<char*>(body.data()), std::streamsize(body.size()))) break;
        if (std::memcmp(head, "fmt ", 4) == 0 && size >= 16) byte_rate = u32(body.data() + 8);
        if (std::memcmp(head, "ds64", 4) == 0 && size >= 16) {
            rf64_data = uint64_t(u32(body.data() + 8)) | uint64_t(u32(body.data() + 12)) << 32;
        }
    }
    // Without a data chunk, or without an fmt chunk before it (byte_rate still 0), the length is
    // unknown.
    if (!data || byte_rate == 0) return std::nullopt;
    // A header not yet finalised counts what is on disk.
    std::error_code ec;
    uint64_t on_disk = fs::file_size(wav, ec);
    // This assumes a 44-byte header: 192,044 bytes at 192,000 bytes a second give 1.0 s.
    if (*data == 0 && !ec) data = on_disk > 44 ? on_disk - 44 : 0;
    return double(*data) / double(byte_rate);
}

double audio_lead(std::chrono::steady_clock::time_point video_started,
                  std::chrono::steady_clock::time_point audio_stopped, double audio_seconds) {
    double since_video = std::chrono::duration<double>(audio_stopped - video_started).count();
    // Audio stopped 10.3 s after the first frame that holds 10.5 s began 0.2 s before it: the lead
    // is 0.2.
    return audio_seconds - since_video;
}

void place_sound(RecordedAudio& audio, const SampleClock* system_clock,
                 const SampleClock* mic_clock, std::chrono::steady_clock::time_point first_frame,
                 std::chrono::steady_clock::time_point audio_stopped) {
    auto lead_of = [&](const std::optional<fs::path>& wav,
                       const SampleClock* clock) -> std::optional<double> {
        if (!wav) return std::nullopt;
        if (clock != nullptr) {
            if (auto first_sample = clock->first_sample_at()) {
                // Positive when the first sample came before the first frame.
                return std::chrono::duration<double>(first_frame - *first_sample).count();
            }
        }
        if (auto length = wav_seconds(*wav)) return audio_lead(first_frame, audio_stopped, *length);
        return std::nullopt;
    };
    auto system = lead_of(audio.system, system_clock);
    auto mic = lead_of(audio.microphone, mic_clock);
    // The system sound's lead becomes the shared lead. The microphone keeps a separate lead only
    // when the system lead is known; otherwise its lead, or 0 if neither source can be placed,
    // becomes lead_sec.
    audio.lead_sec = system ? *system : mic.value_or(0.0);
    audio.microphone_lead_sec = system ? mic : std::nullopt;
}

std::vector<std::string> aligned_mux_args(const fs::path& video, const RecordedAudio& audio,
                                          const fs::path& intermediate, MuxedSound codec) {
    std::vector<std::string> args{"-y",        "-fflags", "+genpts",       "-avoid_negative_ts",
                                  "make_zero", "-i",      path_text(video)};
    std::vector<std::string> labels;
    std::string graph;
    int input = 1;
    std::string pad = "apad";
    // With video_sec 12.5 the chain is apad,atrim=end=12.500000[aout]. apad alone never ends.
    if (audio.video_sec) pad += ",atrim=end=" + seconds_text(*audio.video_sec);
    pad += "[aout]";
    if (audio.any()) {
        // Inputs count from 1 after the video at 0, system sound first, so a lone source is always
        // labelled a1.
        for (const auto* wav : {&audio.system, &audio.microphone}) {
            if (!wav->has_value()) continue;
            double lead = wav == &audio.microphone
                              ? audio.microphone_lead_sec.value_or(audio.lead_sec)
                              : audio.lead_sec;
            // A positive lead seeks into the WAV, dropping sound from before the first frame. A
            // negative one delays every channel: -0.25 gives adelay=250:all=1.
            if (lead > 0) extend_args(args, {"-ss", seconds_text(lead)});
            extend_args(args, {"-i", path_text(**wav)});
            std::string label = "a" + std::to_string(input);
            graph += "[" + std::to_string(input) + ":a]aresample=48000";
            if (lead < 0) {
                long delay_ms = std::lround(-lead * 1000.0);
                graph += ",adelay=" + std::to_string(delay_ms) + ":all=1";
            }
            graph += "[" + label + "];";
            labels.push_back(label);
            ++input;
        }
        if (labels.size() == 2) {
            // normalize=0 keeps each source at its own level instead of scaling the sum down.
            graph += "[a1][a2]amix=inputs=2:normalize=0," + pad;
        } else {
            graph += "[" + labels[0] + "]" + pad;
        }
    } else {
        // A silent 48 kHz stereo source is input 1 and takes the same pad chain, ended by atrim or
        // -shortest.
        extend_args(args, {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo"});
        graph = "[1:a]" + pad;
    }
    extend_args(args, {"-filter_complex", graph, "-map", "0:v:0", "-map", "[aout]", "-c:v", "copy",
                       "-c:a"});
    if (codec == MuxedSound::Alac) {
        args.push_back("alac");
    } else {
        extend_args(args, {"aac", "-b:a", "192k"});
    }
    extend_args(args, {"-ar", "48000", "-ac", "2"});
    // Without a known length, only -shortest ends the endlessly padded sound.
    if (!audio.video_sec) args.push_back("-shortest");
    extend_args(args, {"-movflags", "+faststart", path_text(intermediate)});
    return args;
}

Status mux_aligned(const FfmpegContext& ffmpeg, const fs::path& video, const RecordedAudio& audio,
                   const fs::path& output, const FfmpegRunOptions& options, MuxedSound codec) {
    fs::path intermediate = temp_output_path(output);
    // On failure the error is returned and the output is left untouched; only a finished file is
    // moved onto it.
    if (auto ran = run_ffmpeg(ffmpeg, aligned_mux_args(video, audio, intermediate, codec), options);
        !ran) {
        return ran;
    }
    return move_into_place(intermediate, output);
}

}  // namespace zorvo
