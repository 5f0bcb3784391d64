#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zorvo {

struct FfmpegContext;
struct Settings;

enum class FfmpegEncoder { Vaapi, Nvenc, Qsv, Amf, Libx264 };

// The encoder's ffmpeg name: "h264_vaapi", "h264_nvenc", "h264_qsv", "h264_amf", "libx264".
std::string_view encoder_name(FfmpegEncoder encoder);

// The render node a VAAPI encoding uses.
inline constexpr const char* kVaapiDevice = "/dev/dri/renderD128";

// The hardware candidates in the order they are tried. VAAPI comes first on Linux, where it is
// what Intel and AMD GPUs answer to; it is tried only when a render node exists.
std::vector<FfmpegEncoder> hardware_candidates();

// Whether the encoder list names this encoder: a line whose second blank-separated word is it.
bool encoder_listed(std::string_view encoder_list, std::string_view name);

// The hardware-encoder choice, made once by a probe the first time it is asked for; threads that
// ask meanwhile wait for it. The program keeps one per process (process_encoder_choice()).
class EncoderChoice {
  public:
    // The encoder list ("-hide_banner -encoders"), fetched once; empty when ffmpeg cannot start.
    const std::string& encoder_list(const FfmpegContext& ffmpeg);
    // The first hardware candidate that is listed and encodes a tiny test picture; else libx264.
    FfmpegEncoder choice(const FfmpegContext& ffmpeg);

  private:
    std::once_flag list_once_;
    std::once_flag choice_once_;
    std::string list_;
    FfmpegEncoder choice_ = FfmpegEncoder::Libx264;
};

EncoderChoice& process_encoder_choice();

// The process-wide force-software-encoder flag (false at start), behind a reader-writer lock.
bool force_software_encoder();
// Sets the flag to whether the codec setting is exactly "software".
void apply_codec_setting(const Settings& settings);
void set_force_software_encoder(bool value);

// Extra input-side arguments an encoder needs before "-i" (the VAAPI device); usually none.
std::vector<std::string> encoder_input_args(FfmpegEncoder encoder);
// The filter a picture chain needs at its end for the encoder ("format=nv12,hwupload" for
// VAAPI); empty for the others.
std::string encoder_upload_filter(FfmpegEncoder encoder);

// "-c:v", the encoder, and its constant-quality options for quality q (lower is better).
std::vector<std::string> encoder_args_for(FfmpegEncoder encoder, uint32_t quality);
// The software encoder when force_software, else the probed choice (probing if needed).
std::vector<std::string> encoder_args(const FfmpegContext& ffmpeg, uint32_t quality,
                                      bool force_software);
// encoder_args with the current flag.
std::vector<std::string> configured_encoder_args(const FfmpegContext& ffmpeg, uint32_t quality);
// The encoder configured_encoder_args would use now.
FfmpegEncoder configured_encoder(const FfmpegContext& ffmpeg);

}  // namespace zorvo
