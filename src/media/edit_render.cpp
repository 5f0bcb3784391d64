/*
 * Turns one EditSpec into an ffmpeg argument list and runs it. export_kind picks PNG, GIF or MP4;
 * picture_chain and sound_chain build comma-joined filter strings from the spec; the number
 * helpers write values without exponents; filter_value makes user words safe inside a filter
 * graph. render_args puts together the arguments for each kind. render_edit chooses the encoder
 * and the picture orientation, scales the time limit to the clip, runs ffmpeg into a temp path,
 * removes that file on failure and otherwise moves it into place.
 */
#include "media/edit_render.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/atomic_file.h"
#include "media/media_jobs.h"
#include "media/picture_orientation.h"

namespace zorvo {

namespace {

// A speed or volume counts as changed only when it differs from 1.0 by more than one step of a
// double at 1.
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

std::string chars(double value, std::chars_format format, int precision = -1) {
    // The fixed text of any double fits: the largest has 309 integer digits, and the smallest
    // shortest round-trip text runs to about 330 characters.
    char buffer[400];
    auto result = precision < 0
                      ? std::to_chars(buffer, buffer + sizeof buffer, value, format)
                      : std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    return std::string(buffer, result.ptr);
}

bool speed_applies(const EditSpec& spec) {
    // A speed of zero or below counts as no change, so setpts and atempo never get a division by
    // zero or a negative factor.
    return spec.speed > 0 && std::abs(spec.speed - 1.0) > kEpsilon;
}

std::string colour_digits(const std::string& colour) {
    // Drops any run of leading '#': "##ff0000" gives "ff0000", while "" or "###" gives "".
    size_t i = colour.find_first_not_of('#');
    return i == std::string::npos ? std::string() : colour.substr(i);
}

// yuv420p, which MP4 exports are encoded in, needs even sizes; an odd crop or height would fail
// the whole export.
double even_down(double rounded) {
    // 7 becomes 6 and 1 stays 1, leaving a single-pixel size for kEvenFrameFilter to pad.
    if (rounded >= 2) return rounded - std::fmod(rounded, 2.0);
    return rounded;
}

}  // namespace

ExportKind export_kind(const EditSpec& spec) {
    if (spec.is_image) return ExportKind::Png;
    if (spec.format == "gif") return ExportKind::Gif;
    return ExportKind::Mp4;
}

const char* export_extension(ExportKind kind) {
    switch (kind) {
        case ExportKind::Png:
            return "png";
        case ExportKind::Gif:
            return "gif";
        case ExportKind::Mp4:
            break;
    }
    return "mp4";
}

const char* export_product(ExportKind kind) {
    switch (kind) {
        case ExportKind::Png:
            return "a picture";
        case ExportKind::Gif:
            return "a GIF";
        case ExportKind::Mp4:
            break;
    }
    return "a video";
}

std::string whole_number_text(double value) {
    return chars(std::round(value), std::chars_format::fixed, 0);
}

std::string time_text(double seconds) {
    return chars(seconds, std::chars_format::fixed);
}

std::string fixed_text(double value, int decimals) {
    return chars(value, std::chars_format::fixed, decimals);
}

std::string filter_value(std::string_view value) {
    // Option level: inside single quotes everything is literal but the quote itself, which is
    // closed, escaped and reopened.
    std::string quoted = "'";
    for (char c : value) {
        // NUL bytes are dropped, since a process argument ends at the first NUL.
        if (c == '\0') continue;
        if (c == '\'') {
            // A quote closes the quoting, is escaped, then reopens it: a'b becomes 'a'\''b'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += "'";
    // Graph level: the graph parser unescapes once more and ends a filter at [ ] , ;.
    std::string escaped;
    for (char c : quoted) {
        // Each backslash and quote from the first level is escaped again: 'a'\''b' becomes
        // \'a\'\\\'\'b\'.
        if (c == '\\' || c == '\'' || c == '[' || c == ']' || c == ',' || c == ';') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

std::string picture_chain(const EditSpec& spec, ExportKind kind) {
    std::vector<std::string> steps;
    // Brings any angle into 0..359, so -90 becomes 270; angles other than 90, 180 and 270 add no
    // step.
    int rotate = spec.rotate % 360;
    if (rotate < 0) rotate += 360;
    if (rotate == 90) steps.push_back("transpose=1");
    if (rotate == 180) steps.push_back("transpose=2,transpose=2");
    if (rotate == 270) steps.push_back("transpose=2");
    // Mirroring follows rotation, since crop and overlay coordinates are given on the turned and
    // mirrored picture.
    if (spec.flip_h) steps.push_back("hflip");
    if (spec.flip_v) steps.push_back("vflip");

    double origin_x = 0;
    double origin_y = 0;
    if (spec.crop) {
        const Crop& c = *spec.crop;
        double width = std::round(c.width);
        double height = std::round(c.height);
        // Only MP4 sizes are made even; a GIF or PNG keeps an odd crop.
        if (kind == ExportKind::Mp4) {
            width = even_down(width);
            height = even_down(height);
        }
        steps.push_back("crop=" + whole_number_text(width) + ":" + whole_number_text(height) + ":" +
                        whole_number_text(c.x) + ":" + whole_number_text(c.y));
        // Overlays are drawn on the cropped frame, so they shift by the crop corner: a box at x
        // 500 with a crop at x 200 is drawn at 300.
        origin_x = c.x;
        origin_y = c.y;
    }
    for (const auto& r : spec.rectangles) {
        double opacity = std::clamp(r.opacity, 0.0, 1.0);
        std::string colour = "#" + colour_digits(r.color) + "@" + fixed_text(opacity, 3);
        steps.push_back("drawbox=x=" + whole_number_text(r.x - origin_x) + ":y=" +
                        whole_number_text(r.y - origin_y) + ":w=" + whole_number_text(r.width) +
                        ":h=" + whole_number_text(r.height) + ":color=" + colour + ":t=fill");
    }
    // Colours are checked to be hexadecimal and fonts come from a fixed list when the edit is
    // read, so only the words need escaping.
    for (const auto& t : spec.text) {
        std::string words = t.text;
        for (char& c : words) {
            // drawtext gets the words on one line, so each newline becomes a space.
            if (c == '\n') c = ' ';
        }
        steps.push_back(
            "drawtext=text=" + filter_value(words) + ":expansion=none" +
            ":x=" + whole_number_text(t.x - origin_x) + ":y=" + whole_number_text(t.y - origin_y) +
            ":fontsize=" + std::to_string(t.size) + ":fontcolor=" + colour_digits(t.color) +
            ":font=" + t.font + ":borderw=2:bordercolor=black@0.6");
    }
    // Speed 2 gives "setpts=0.5000*PTS", halving the timestamps; a PNG has one frame, so it gets
    // no speed step.
    if (kind != ExportKind::Png && speed_applies(spec)) {
        steps.push_back("setpts=" + fixed_text(1.0 / spec.speed, 4) + "*PTS");
    }
    if (spec.aspect) {
        const char* size = nullptr;
        // An aspect outside these three adds no step, and because of the else below, scale_height
        // is then ignored too.
        if (*spec.aspect == "9:16") size = "1080:1920";
        if (*spec.aspect == "1:1") size = "1080:1080";
        if (*spec.aspect == "4:5") size = "1080:1350";
        if (size != nullptr) {
            steps.push_back(std::string("scale=") + size +
                            ":force_original_aspect_ratio=decrease,pad=" + size +
                            ":(ow-iw)/2:(oh-ih)/2:black");
        }
    } else if (spec.scale_height) {
        uint32_t height = *spec.scale_height;
        // 721 becomes 720 for MP4; "-2" lets the width follow the aspect at an even size.
        if (kind == ExportKind::Mp4 && height >= 2) height -= height % 2;
        steps.push_back("scale=-2:" + std::to_string(height));
    }
    std::string chain;
    for (const auto& step : steps) chain += (chain.empty() ? "" : ",") + step;
    return chain;
}

std::string sound_chain(const EditSpec& spec) {
    std::vector<std::string> entries;
    if (speed_applies(spec)) {
        double s = spec.speed;
        std::string tempo;
        auto add = [&](const std::string& step) { tempo += (tempo.empty() ? "" : ",") + step; };
        // Splits the speed into steps each within 0.5..2.0: speed 5 gives 2.0, 2.0, then 1.2500;
        // speed 0.2 gives 0.5, 0.5, then 0.8000.
        while (s > 2.0) {
            add("atempo=2.0");
            s /= 2.0;
        }
        while (s < 0.5) {
            add("atempo=0.5");
            s *= 2.0;
        }
        // A power of two such as 4 leaves s at 1, so no remainder step is added.
        if (std::abs(s - 1.0) > kEpsilon) add("atempo=" + fixed_text(s, 4));
        if (!tempo.empty()) entries.push_back(tempo);
    }
    if (std::abs(spec.volume - 1.0) > kEpsilon) {
        entries.push_back("volume=" + fixed_text(spec.volume, 3));
    }
    std::string chain;
    for (const auto& entry : entries) chain += (chain.empty() ? "" : ",") + entry;
    return chain;
}

std::vector<std::string> render_args(const EditSpec& spec, const std::string& input,
                                     const std::string& temp, FfmpegEncoder encoder,
                                     int orientation) {
    ExportKind kind = export_kind(spec);
    std::string chain = picture_chain(spec, kind);
    std::vector<std::string> args;
    switch (kind) {
        case ExportKind::Png:
            // The orientation turn goes first, since the crop and overlays were set on the turned
            // picture.
            if (std::string turn = orientation_filters(orientation); !turn.empty()) {
                chain = chain.empty() ? turn : turn + "," + chain;
            }
            args = {"-y"};
            extend_args(args, picture_input_args(input));
            if (!chain.empty()) extend_args(args, {"-vf", chain});
            extend_args(args, {"-frames:v", "1", "-update", "1", "-c:v", "png", temp});
            return args;
        case ExportKind::Gif: {
            // A GIF is scaled to 360 lines unless a height was given, and its width is not evened.
            uint32_t height = spec.scale_height.value_or(360);
            std::string gif = (chain.empty() ? "" : chain + ",") +
                              "fps=15,scale=-2:" + std::to_string(height) + ":flags=lanczos";
            // The end goes before the input, so the cut is made in source time.
            return {"-y",
                    "-ss",
                    time_text(spec.start),
                    "-to",
                    time_text(spec.end),
                    "-i",
                    input,
                    "-vf",
                    gif + ",split[s0][s1];[s0]palettegen[p];[s1][p]paletteuse",
                    "-loop",
                    "0",
                    temp};
        }
        case ExportKind::Mp4:
            break;
    }
    std::vector<std::string> input_side{
        "-y", "-ss", time_text(spec.start), "-to", time_text(spec.end), "-i", input};
    // The even-size pad is always the last picture filter, after any crop or scale.
    extend_args(input_side, {"-vf", chain.empty() ? std::string(kEvenFrameFilter)
                                                  : chain + "," + std::string(kEvenFrameFilter)});
    // Muting drops the audio stream, so any speed or volume sound filters are left out.
    if (spec.mute) {
        extend_args(input_side, {"-an"});
    } else if (auto sound = sound_chain(spec); !sound.empty()) {
        extend_args(input_side, {"-af", sound});
    }
    args = adapt_for_encoder(std::move(input_side), encoder);
    // Encoder options follow the input side, and temp comes last as the output.
    extend_args(args, encoder_args_for(encoder, spec.crf));
    extend_args(args, {"-pix_fmt", "yuv420p", "-movflags", "+faststart", temp});
    return args;
}

Status render_edit(const FfmpegContext& ffmpeg, const std::filesystem::path& input,
                   const std::filesystem::path& output, const EditSpec& spec) {
    std::filesystem::path temp = temp_output_path(output);
    ExportKind kind = export_kind(spec);
    // Only MP4 asks for the configured encoder; the other kinds pass Libx264, which render_args
    // does not use for them.
    FfmpegEncoder encoder =
        kind == ExportKind::Mp4 ? configured_encoder(ffmpeg) : FfmpegEncoder::Libx264;
    int orientation = kind == ExportKind::Png ? picture_orientation(input) : kStoredOrientation;
    auto args = render_args(spec, path_text(input), path_text(temp), encoder, orientation);
    // Only a slowed clip gets a longer limit: 10 s at speed 0.5 counts as 20 s, while speed 2
    // keeps 10 s.
    double seconds = kind == ExportKind::Png ? 0 : std::abs(spec.end - spec.start);
    if (speed_applies(spec) && kind != ExportKind::Png) seconds /= std::min(spec.speed, 1.0);
    FfmpegRunOptions options;
    options.time_limit = ffmpeg_time_limit_for(seconds);
    options.product = export_product(kind);
    if (auto ran = run_ffmpeg(ffmpeg, args, options); !ran) {
        // A run that failed (a full disk) may have written part of its output.
        std::error_code ec;
        // The error_code form keeps a failed remove from throwing, so the run's own error is what
        // is returned.
        std::filesystem::remove(temp, ec);
        return ran;
    }
    return place_written_file(temp, output);
}

}  // namespace zorvo
