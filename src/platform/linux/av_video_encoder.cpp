#include "platform/linux/av_video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "platform/linux/bgra_converter.h"

namespace zorvo {
namespace {

constexpr AVRational kMicroseconds{1, 1'000'000};
constexpr AVRational kVideoClock{1, 90'000};
// Converted pictures that can wait for the codec while the capture thread converts the next.
constexpr size_t kInputSlots = 3;
// Frame threads of a live software encoder. libx264's own choice, one and a half a core, suits
// encoding a file as fast as it can; a live picture only has to be kept pace with, and each
// frame thread holds a frame of its own (about 13 MiB at 1080p) and one more frame of delay that
// every segment's end must flush. At 1080p60 the fastest preset needs about half a core, so two
// threads keep up with room to spare.
constexpr unsigned kLiveEncoderThreads = 2;
// No frame waits in a lookahead: rate control looks at none ahead (no B-frames either) and the
// lookahead runs on the encoding threads instead of a thread of its own with frames queued.
constexpr const char* kLiveX264Options = "rc-lookahead=0:sync-lookahead=0";
// Frames a software encoder encodes as it opens and leaves out of the file. Its first frames find
// their memory page by page and start its threads' work: on an idle machine the first four took
// 17-32 ms each against 2 ms later (1080p), on a busy one 100-180 ms each, while a live capture
// can only queue kInputSlots pictures, a 60th of a second each, before its grabs wait.
constexpr int kWarmUpFrames = 6;

std::string av_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

AppError av_failure(const std::string& what, int code) {
    return AppError::message(what + ": " + av_error_text(code));
}

// The first DRM render node, if the machine has one: without it VAAPI cannot work, and trying
// would only make libva print its probing.
std::optional<std::string> render_node() {
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().filename().string().starts_with("renderD")) return it->path().string();
    }
    return std::nullopt;
}

// The SEI units at the start of an Annex B packet of H.264 or HEVC, start codes included; empty
// when it starts otherwise.
std::vector<uint8_t> leading_sei(const AVPacket& packet, AVCodecID codec) {
    const uint8_t* data = packet.data;
    const size_t size = size_t(std::max(packet.size, 0));
    // Where the unit whose start code begins at `at` has its header byte; 0 without one.
    auto header_at = [&](size_t at) -> size_t {
        if (at + 3 < size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1) return at + 3;
        if (at + 4 < size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 0 &&
            data[at + 3] == 1)
            return at + 4;
        return 0;
    };
    auto is_sei = [&](uint8_t header) {
        if (codec == AV_CODEC_ID_H264) return (header & 0x1f) == 6;
        if (codec == AV_CODEC_ID_HEVC) return ((header >> 1) & 0x3f) == 39;
        return false;
    };
    size_t at = 0;
    while (size_t header = header_at(at)) {
        if (!is_sei(data[header])) break;
        // The next start code ends this unit.
        size_t next = header + 1;
        while (next + 2 < size &&
               !(data[next] == 0 && data[next + 1] == 0 &&
                 (data[next + 2] == 1 ||
                  (next + 3 < size && data[next + 2] == 0 && data[next + 3] == 1))))
            ++next;
        at = next + 2 < size ? next : size;
    }
    return std::vector<uint8_t>(data, data + at);
}

// Puts `bytes` before a packet's data.
Status prepend(AVPacket& packet, const std::vector<uint8_t>& bytes) {
    const int old_size = packet.size;
    if (int rc = av_grow_packet(&packet, int(bytes.size())); rc < 0) {
        return AppError::message("encoder: out of memory");
    }
    std::memmove(packet.data + bytes.size(), packet.data, size_t(old_size));
    std::memcpy(packet.data, bytes.data(), bytes.size());
    return {};
}

class AvVideoEncoder final : public VideoEncoder {
  public:
    ~AvVideoEncoder() override {
        if (!finished_) (void)finish();
        release();
    }

    Status open(const VideoEncoderSettings& settings, bool hardware) {
        settings_ = settings;
        if (settings.width < 2 || settings.height < 2 || settings.width % 2 != 0 ||
            settings.height % 2 != 0) {
            return AppError::message("the video size must be even and at least 2x2 (" +
                                     std::to_string(settings.width) + "x" +
                                     std::to_string(settings.height) + ")");
        }
        if (auto opened = hardware ? open_vaapi() : open_software(); !opened) return opened;
        if (auto file = open_file(); !file) return file;
        return hardware ? Status{} : warm_up();
    }

    size_t input_slots() const override { return kInputSlots; }

    Status load(size_t slot, const BgraView& picture) override {
        if (slot >= inputs_.size()) return AppError::message("no such input slot");
        if (picture.width != settings_.width || picture.height != settings_.height ||
            picture.pixels == nullptr || picture.stride < size_t(picture.width) * 4) {
            return AppError::message("frame size " + std::to_string(picture.width) + "x" +
                                     std::to_string(picture.height) + " differs from the video's " +
                                     std::to_string(settings_.width) + "x" +
                                     std::to_string(settings_.height));
        }
        AVFrame* input = inputs_[slot];
        // Every sample is overwritten, so a buffer the encoder still holds is replaced by a
        // fresh one, never copied.
        if (!av_frame_is_writable(input)) {
            av_frame_unref(input);
            input->format = converted_format_;
            input->width = codec_->width;
            input->height = codec_->height;
            if (int rc = av_frame_get_buffer(input, 0); rc < 0)
                return av_failure("frame buffer", rc);
        }
        converter_->convert(picture.pixels, picture.stride, input);
        return {};
    }

    Status encode(size_t slot, int64_t time_us) override {
        if (finished_) return AppError::message("the encoder has already finished");
        if (slot >= inputs_.size()) return AppError::message("no such input slot");
        int64_t pts = av_rescale_q(time_us, kMicroseconds, codec_->time_base);
        if (pts <= last_pts_) pts = last_pts_ + 1;
        last_pts_ = pts;
        AVFrame* to_send = inputs_[slot];
        int rc = 0;
        if (hw_frames_ != nullptr) {
            av_frame_unref(hw_frame_);
            rc = av_hwframe_get_buffer(hw_frames_, hw_frame_, 0);
            if (rc >= 0) rc = av_hwframe_transfer_data(hw_frame_, to_send, 0);
            if (rc < 0) return av_failure("hardware frame upload", rc);
            to_send = hw_frame_;
        }
        to_send->pts = pts;
        // The file begins afresh after the frames encoded while warming up.
        to_send->pict_type = first_frame_ && warmed_up_ ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        first_frame_ = false;
        rc = avcodec_send_frame(codec_, to_send);
        if (rc < 0) return av_failure("encoder", rc);
        return drain(false);
    }

    void end_picture_at(int64_t end_us) override { end_us_ = end_us; }

    Status finish() override {
        if (finished_) return AppError::message("the encoder has already finished");
        finished_ = true;
        Status status;
        if (codec_ != nullptr && header_written_) {
            int rc = avcodec_send_frame(codec_, nullptr);
            status = rc < 0 ? Status(av_failure("encoder", rc)) : drain(true);
            if (status) status = write_held_packet(true);
            rc = av_write_trailer(format_);
            if (rc < 0 && status) status = av_failure("finishing the MP4 file", rc);
        }
        if (format_ != nullptr && format_->pb != nullptr) {
            int rc = avio_closep(&format_->pb);
            if (rc < 0 && status) status = av_failure("closing the MP4 file", rc);
        }
        release();
        return status;
    }

    std::string codec_name() const override { return codec_name_; }

  private:
    Status open_vaapi() {
        auto node = render_node();
        if (!node) return AppError::message("no DRM render node");
        const char* name = settings_.prefer_h264 ? "h264_vaapi" : "hevc_vaapi";
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        if (codec == nullptr) return AppError::message(std::string(name) + " is not available");
        int rc =
            av_hwdevice_ctx_create(&hw_device_, AV_HWDEVICE_TYPE_VAAPI, node->c_str(), nullptr, 0);
        if (rc < 0) return av_failure("VAAPI device", rc);
        hw_frames_ = av_hwframe_ctx_alloc(hw_device_);
        if (hw_frames_ == nullptr) return AppError::message("VAAPI frames: out of memory");
        auto* frames = reinterpret_cast<AVHWFramesContext*>(hw_frames_->data);
        frames->format = AV_PIX_FMT_VAAPI;
        frames->sw_format = AV_PIX_FMT_NV12;
        frames->width = int(settings_.width);
        frames->height = int(settings_.height);
        frames->initial_pool_size = 8;
        rc = av_hwframe_ctx_init(hw_frames_);
        if (rc < 0) return av_failure("VAAPI frames", rc);
        if (auto made = make_codec(codec, AV_PIX_FMT_VAAPI); !made) return made;
        codec_->hw_frames_ctx = av_buffer_ref(hw_frames_);
        hw_frame_ = av_frame_alloc();
        return open_codec(AV_PIX_FMT_NV12);
    }

    Status open_software() {
        const char* name = settings_.prefer_h264 ? "libx264" : "libx265";
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        if (codec == nullptr) return AppError::message(std::string(name) + " is not available");
        if (auto made = make_codec(codec, AV_PIX_FMT_YUV420P); !made) return made;
        av_opt_set(codec_->priv_data, "preset", settings_.preset.c_str(), 0);
        // A frame asked to be a keyframe starts the stream anew, so none refers to a frame
        // encoded while warming up.
        av_opt_set_int(codec_->priv_data, "forced-idr", 1, 0);
        codec_->thread_count = int(std::min(usable_cores(), kLiveEncoderThreads));
        if (settings_.prefer_h264) {
            av_opt_set(codec_->priv_data, "x264-params", kLiveX264Options, 0);
        } else {
            av_opt_set(codec_->priv_data, "x265-params", "log-level=error", 0);
        }
        return open_codec(AV_PIX_FMT_YUV420P);
    }

    Status make_codec(const AVCodec* codec, AVPixelFormat pix_fmt) {
        codec_ = avcodec_alloc_context3(codec);
        if (codec_ == nullptr) return AppError::message("encoder: out of memory");
        codec_name_ = codec->name;
        codec_->width = int(settings_.width);
        codec_->height = int(settings_.height);
        codec_->pix_fmt = pix_fmt;
        codec_->time_base = kVideoClock;
        codec_->framerate = AVRational{int(settings_.fps), 1};
        codec_->bit_rate = int64_t(settings_.bit_rate);
        codec_->gop_size = int(settings_.fps) * 2;
        codec_->max_b_frames = 0;
        codec_->sample_aspect_ratio = AVRational{1, 1};
        // The converter writes BT.601 limited range; the primaries and transfer are the
        // screen's (sRGB, which shares BT.709's).
        codec_->color_range = AVCOL_RANGE_MPEG;
        codec_->colorspace = AVCOL_SPC_SMPTE170M;
        codec_->color_primaries = AVCOL_PRI_BT709;
        codec_->color_trc = AVCOL_TRC_BT709;
        codec_->thread_count = 0;
        codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        return {};
    }

    Status open_codec(AVPixelFormat converted) {
        int rc = avcodec_open2(codec_, nullptr, nullptr);
        if (rc < 0) return av_failure("opening " + codec_name_, rc);
        converted_format_ = converted;
        for (size_t i = 0; i < kInputSlots; ++i) {
            AVFrame* input = av_frame_alloc();
            if (input == nullptr) return AppError::message("frame buffer: out of memory");
            inputs_.push_back(input);
            input->format = converted;
            input->width = codec_->width;
            input->height = codec_->height;
            rc = av_frame_get_buffer(input, 0);
            if (rc < 0) return av_failure("frame buffer", rc);
        }
        unsigned bands = conversion_bands(usable_cores());
        converter_ =
            std::make_unique<BgraConverter>(codec_->width, codec_->height, converted, bands);
        if (!converter_->ok()) return AppError::message("colour conversion cannot be set up");
        return {};
    }

    Status open_file() {
        const std::string path = settings_.output.string();
        int rc = avformat_alloc_output_context2(&format_, nullptr, "mp4", path.c_str());
        if (rc < 0) return av_failure("MP4 output", rc);
        stream_ = avformat_new_stream(format_, nullptr);
        if (stream_ == nullptr) return AppError::message("MP4 output: out of memory");
        rc = avcodec_parameters_from_context(stream_->codecpar, codec_);
        if (rc < 0) return av_failure("MP4 output", rc);
        stream_->time_base = codec_->time_base;
        stream_->avg_frame_rate = codec_->framerate;
        rc = avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) return av_failure("cannot create " + path, rc);
        AVDictionary* muxer_options = nullptr;
        if (settings_.fragmented) {
            av_dict_set(&muxer_options, "movflags", "empty_moov+default_base_moof+frag_keyframe",
                        0);
            av_dict_set(&muxer_options, "frag_duration", "500000", 0);
            format_->flags |= AVFMT_FLAG_FLUSH_PACKETS;
        }
        rc = avformat_write_header(format_, &muxer_options);
        av_dict_free(&muxer_options);
        if (rc < 0) return av_failure("MP4 header", rc);
        header_written_ = true;
        packet_ = av_packet_alloc();
        held_ = av_packet_alloc();
        return {};
    }

    // Encodes kWarmUpFrames pictures of black before the first frame, which all have times
    // before it: the memory of the encoder's frames and of every input slot is in place before
    // a live capture hands it its first picture, and drain leaves their packets out.
    Status warm_up() {
        for (AVFrame* input : inputs_) {
            if (int rc = av_frame_make_writable(input); rc < 0)
                return av_failure("frame buffer", rc);
            fill_black(input);
        }
        for (int i = 0; i < kWarmUpFrames; ++i) {
            AVFrame* input = inputs_[size_t(i) % inputs_.size()];
            input->pts = i - kWarmUpFrames;
            if (int rc = avcodec_send_frame(codec_, input); rc < 0)
                return av_failure("encoder", rc);
            if (auto drained = drain(false); !drained) return drained;
        }
        warmed_up_ = true;
        return {};
    }

    // Limited-range black in 4:2:0.
    static void fill_black(AVFrame* frame) {
        for (int plane = 0; plane < 3 && frame->data[plane] != nullptr; ++plane) {
            int rows = plane == 0 ? frame->height : (frame->height + 1) / 2;
            std::memset(frame->data[plane], plane == 0 ? 16 : 128,
                        size_t(frame->linesize[plane]) * size_t(rows));
        }
    }

    Status drain(bool to_end) {
        while (true) {
            int rc = avcodec_receive_packet(codec_, packet_);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
                if (rc == AVERROR_EOF || !to_end) return {};
                continue;
            }
            if (rc < 0) return av_failure("encoder", rc);
            // Only a frame encoded while warming up has a time before the first frame's. The
            // encoder's first packet leads with its own description (libx264 writes its version
            // and settings there once): that goes on to the file's first frame.
            if (packet_->pts != AV_NOPTS_VALUE && packet_->pts < 0) {
                if (!leading_sei_) leading_sei_ = leading_sei(*packet_, codec_->codec_id);
                av_packet_unref(packet_);
                continue;
            }
            if (leading_sei_ && !leading_sei_->empty()) {
                if (auto put = prepend(*packet_, *leading_sei_); !put) return put;
                leading_sei_->clear();
            }
            av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            // One packet is held back, so that the last one's duration can still be set.
            if (auto written = write_held_packet(false); !written) return written;
            av_packet_move_ref(held_, packet_);
        }
    }

    Status write_held_packet(bool last) {
        if (held_ == nullptr || held_->size == 0) return {};
        if (last && end_us_ && held_->pts != AV_NOPTS_VALUE) {
            int64_t end = av_rescale_q(*end_us_, kMicroseconds, stream_->time_base);
            if (end > held_->pts) held_->duration = end - held_->pts;
        }
        int rc = av_interleaved_write_frame(format_, held_);
        av_packet_unref(held_);
        if (rc < 0) return av_failure("writing the MP4 file", rc);
        return {};
    }

    void release() {
        converter_.reset();
        av_packet_free(&packet_);
        av_packet_free(&held_);
        for (AVFrame*& input : inputs_) av_frame_free(&input);
        inputs_.clear();
        av_frame_free(&hw_frame_);
        avcodec_free_context(&codec_);
        av_buffer_unref(&hw_frames_);
        av_buffer_unref(&hw_device_);
        if (format_ != nullptr) {
            if (format_->pb != nullptr) avio_closep(&format_->pb);
            avformat_free_context(format_);
            format_ = nullptr;
        }
    }

    VideoEncoderSettings settings_;
    std::string codec_name_;
    AVCodecContext* codec_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVStream* stream_ = nullptr;
    // One converted picture per input slot.
    std::vector<AVFrame*> inputs_;
    AVPixelFormat converted_format_ = AV_PIX_FMT_NONE;
    AVFrame* hw_frame_ = nullptr;
    AVBufferRef* hw_device_ = nullptr;
    AVBufferRef* hw_frames_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVPacket* held_ = nullptr;
    std::optional<int64_t> end_us_;
    // The SEI units that led the first packet encoded while warming up, until the first frame
    // takes them.
    std::optional<std::vector<uint8_t>> leading_sei_;
    std::unique_ptr<BgraConverter> converter_;
    int64_t last_pts_ = -1;
    bool warmed_up_ = false;
    bool first_frame_ = true;
    bool header_written_ = false;
    bool finished_ = false;
};

}  // namespace

Result<std::unique_ptr<VideoEncoder>> AvVideoEncoderFactory::create(
    const VideoEncoderSettings& settings) {
    // The encoders' banners and statistics would fill the program's standard error.
    av_log_set_level(AV_LOG_ERROR);
    if (settings.allow_hardware) {
        auto hardware = std::make_unique<AvVideoEncoder>();
        if (hardware->open(settings, true)) {
            return std::unique_ptr<VideoEncoder>(std::move(hardware));
        }
    }
    auto software = std::make_unique<AvVideoEncoder>();
    if (auto opened = software->open(settings, false); !opened) return opened.error();
    return std::unique_ptr<VideoEncoder>(std::move(software));
}

}  // namespace zorvo
