/*
 * Picks the H.264 encoder that ffmpeg runs with and turns it into command-line arguments.
 * EncoderChoice fetches ffmpeg's encoder list once. It then tries each hardware candidate that the
 * list names by encoding a tiny generated picture, keeps the first that succeeds, and falls back
 * to libx264. Both steps run under std::call_once, so callers that arrive during the probe wait
 * for it and then share its result. A process-wide flag behind a shared_mutex can force libx264;
 * configured_encoder_args and configured_encoder read it on every call and consult the probe only
 * when it is off.
 */
#include "media/encoder_choice.h"

#include <filesystem>
#include <shared_mutex>

#include "app/settings.h"
#include "media/ffmpeg_runner.h"

namespace zorvo {

// Libx264 breaks out of the switch to share the trailing return, so any value the switch does not
// match also yields "libx264".
std::string_view encoder_name(FfmpegEncoder encoder) {
    switch (encoder) {
        case FfmpegEncoder::Vaapi:
            return "h264_vaapi";
        case FfmpegEncoder::Nvenc:
            return "h264_nvenc";
        case FfmpegEncoder::Qsv:
            return "h264_qsv";
        case FfmpegEncoder::Amf:
            return "h264_amf";
        case FfmpegEncoder::Libx264:
            break;
    }
    return "libx264";
}

// This order is the probe order in choice(). VAAPI is added only when the render node exists, and
// a filesystem error counts as absent through ec. NVENC, QSV and AMF are always added;
// encoder_listed filters them later against ffmpeg's list.
std::vector<FfmpegEncoder> hardware_candidates() {
    std::vector<FfmpegEncoder> candidates;
    std::error_code ec;
    if (std::filesystem::exists(kVaapiDevice, ec)) candidates.push_back(FfmpegEncoder::Vaapi);
    for (auto e : {FfmpegEncoder::Nvenc, FfmpegEncoder::Qsv, FfmpegEncoder::Amf}) {
        candidates.push_back(e);
    }
    return candidates;
}

namespace {

// Newline is not counted as blank, because encoder_listed has already split the text on it.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Skips blanks and takes a word, twice, and returns the second word, or an empty view when the
// line has fewer than two. For example, " V....D h264_nvenc  NVIDIA ..." gives "h264_nvenc".
std::string_view second_word(std::string_view line) {
    size_t i = 0;
    for (int word = 0; word < 2; ++word) {
        while (i < line.size() && is_blank(line[i])) ++i;
        size_t start = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        // start == i means the line ended before this word began.
        if (start == i) return {};
        if (word == 1) return line.substr(start, i - start);
    }
    return {};
}

// Encodes 0.1 s of generated black with the candidate and sends the result to the null muxer.
// Success therefore means the driver really encodes, not just that ffmpeg lists the encoder. The
// error log level keeps stderr down to failures.
std::vector<std::string> probe_args(FfmpegEncoder encoder) {
    std::vector<std::string> args{"-hide_banner", "-loglevel", "error"};
    extend_args(args, encoder_input_args(encoder));
    // VAAPI drivers refuse pictures below their minimum size; the others take 2x2.
    std::string input = encoder == FfmpegEncoder::Vaapi ? "color=c=black:s=64x64:d=0.1"
                                                        : "color=c=black:s=2x2:d=0.1";
    extend_args(args, {"-f", "lavfi", "-i", input});
    // The generated frames pass through encoder_upload_filter's chain, which uses the device that
    // encoder_input_args named before -i.
    if (encoder == FfmpegEncoder::Vaapi) extend_args(args, {"-vf", encoder_upload_filter(encoder)});
    extend_args(args, {"-c:v", encoder_name(encoder), "-an", "-f", "null", "-"});
    return args;
}

// A driver that hangs must not hold up the first encoding for long.
constexpr std::chrono::seconds kProbeLimit{20};

}  // namespace

// Checks the list one LF-separated line at a time without copying, and a final line without a
// newline is still checked.
bool encoder_listed(std::string_view list, std::string_view name) {
    while (!list.empty()) {
        size_t end = list.find('\n');
        std::string_view line = list.substr(0, end);
        if (second_word(line) == name) return true;
        // For npos, end + 1 wraps to 0, so without this break the list would never shrink.
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return false;
}

const std::string& EncoderChoice::encoder_list(const FfmpegContext& ffmpeg) {
    // If ffmpeg cannot be started, list_ stays empty. encoder_listed then rejects every candidate,
    // and choice() settles on libx264 without probing. A run that starts keeps its stdout whatever
    // its exit status.
    std::call_once(list_once_, [&] {
        ProcessRequest request{ffmpeg.executable, {"-hide_banner", "-encoders"}, kProbeLimit};
        auto outcome = ffmpeg.processes.run(request);
        if (outcome) list_ = lossy_text(outcome->out);
    });
    return list_;
}

FfmpegEncoder EncoderChoice::choice(const FfmpegContext& ffmpeg) {
    // Calls encoder_list inside its own call_once; the two once_flags are distinct, so the nesting
    // does not block itself. An unlisted candidate is skipped, and a probe that fails or cannot
    // start moves on to the next candidate.
    std::call_once(choice_once_, [&] {
        const std::string& list = encoder_list(ffmpeg);
        for (FfmpegEncoder candidate : hardware_candidates()) {
            if (!encoder_listed(list, encoder_name(candidate))) continue;
            ProcessRequest request{ffmpeg.executable, probe_args(candidate), kProbeLimit};
            auto outcome = ffmpeg.processes.run(request);
            if (outcome && outcome->succeeded()) {
                choice_ = candidate;
                return;
            }
        }
        // Reached only when every candidate was unlisted or failed its probe.
        choice_ = FfmpegEncoder::Libx264;
    });
    return choice_;
}

// The function-local static is built on first call, thread-safely, and lasts for the process.
// Every context from ffmpeg_context shares it and so shares one probe result.
EncoderChoice& process_encoder_choice() {
    static EncoderChoice choice;
    return choice;
}

namespace {

// A function-local static, so the lock exists whenever a caller first reaches it, whatever the
// static initialisation order.
std::shared_mutex& flag_lock() {
    static std::shared_mutex lock;
    return lock;
}
bool g_force_software = false;

}  // namespace

// The shared lock lets readers proceed together, while set_force_software_encoder takes it
// exclusively.
bool force_software_encoder() {
    std::shared_lock lock(flag_lock());
    return g_force_software;
}

void set_force_software_encoder(bool value) {
    std::unique_lock lock(flag_lock());
    g_force_software = value;
}

void apply_codec_setting(const Settings& settings) {
    set_force_software_encoder(forces_software_codec(settings));
}

std::vector<std::string> encoder_input_args(FfmpegEncoder encoder) {
    if (encoder == FfmpegEncoder::Vaapi) return {"-vaapi_device", kVaapiDevice};
    return {};
}

std::string encoder_upload_filter(FfmpegEncoder encoder) {
    return encoder == FfmpegEncoder::Vaapi ? "format=nv12,hwupload" : "";
}

// Maps one quality number onto each encoder's own constant-quality option. For example, quality 23
// gives "-c:v libx264 -preset veryfast -crf 23", and for AMF gives "-c:v h264_amf -rc cqp -qp_i 23
// -qp_p 23".
std::vector<std::string> encoder_args_for(FfmpegEncoder encoder, uint32_t quality) {
    std::string q = std::to_string(quality);
    std::vector<std::string> args{"-c:v", std::string(encoder_name(encoder))};
    switch (encoder) {
        case FfmpegEncoder::Vaapi:
            extend_args(args, {"-rc_mode", "CQP", "-qp", q});
            break;
        case FfmpegEncoder::Nvenc:
            extend_args(args, {"-preset", "p5", "-cq", q});
            break;
        case FfmpegEncoder::Qsv:
            extend_args(args, {"-global_quality", q});
            break;
        case FfmpegEncoder::Amf:
            extend_args(args, {"-rc", "cqp", "-qp_i", q, "-qp_p", q});
            break;
        case FfmpegEncoder::Libx264:
            extend_args(args, {"-preset", "veryfast", "-crf", q});
            break;
    }
    return args;
}

// When force_software is true, the probe is never started.
std::vector<std::string> encoder_args(const FfmpegContext& ffmpeg, uint32_t quality,
                                      bool force_software) {
    FfmpegEncoder encoder =
        force_software ? FfmpegEncoder::Libx264 : ffmpeg.encoders.choice(ffmpeg);
    return encoder_args_for(encoder, quality);
}

std::vector<std::string> configured_encoder_args(const FfmpegContext& ffmpeg, uint32_t quality) {
    return encoder_args(ffmpeg, quality, force_software_encoder());
}

// Reads the flag once, and the flag can change before a later configured_encoder_args call reads
// it again.
FfmpegEncoder configured_encoder(const FfmpegContext& ffmpeg) {
    return force_software_encoder() ? FfmpegEncoder::Libx264 : ffmpeg.encoders.choice(ffmpeg);
}

}  // namespace zorvo
