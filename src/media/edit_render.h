#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "media/edit_spec.h"
#include "media/encoder_choice.h"
#include "media/ffmpeg_runner.h"

namespace zorvo {

// The last step of every picture encoded in yuv420p (an MP4 export, a playable copy), which needs
// even sizes: a frame still odd in size (a clip of odd size, a crop or scale to a single pixel)
// gets one black line at its right or bottom edge. Padding, not scaling, keeps every pixel of the
// picture where it was and unscaled (where the edits placed texts and boxes), and leaves an even
// frame as it is.
inline constexpr std::string_view kEvenFrameFilter = "pad=ceil(iw/2)*2:ceil(ih/2)*2";

enum class ExportKind { Mp4, Gif, Png };

// PNG for an image, GIF when format is exactly "gif", else MP4.
ExportKind export_kind(const EditSpec& spec);
// "png", "gif" or "mp4".
const char* export_extension(ExportKind kind);
// What the user is told an export makes: "a picture", "a GIF" or "a video".
const char* export_product(ExportKind kind);

// Number texts as the filters are written: a whole number rounded half away from zero ("-0" for
// a negative value that rounds to zero), the shortest round-trip text without exponent for times,
// and exact fixed decimals with ties to even.
std::string whole_number_text(double value);
std::string time_text(double seconds);
std::string fixed_text(double value, int decimals);

// A value as one filter option inside a filter graph: quoted for the option level, then escaped
// for the graph level, so no character of it can end the option, the filter or the graph.
std::string filter_value(std::string_view value);

// The picture filters (rotation, mirroring, crop, rectangles, texts, speed, shape), joined by ",".
std::string picture_chain(const EditSpec& spec, ExportKind kind);
// The sound filters of an MP4 export (tempo, volume), joined by ","; empty when there are none.
std::string sound_chain(const EditSpec& spec);

// The whole ffmpeg argument list of one export into `temp` with the given video encoder (used
// for MP4 only). A picture is first turned as its EXIF orientation says (picture_orientation.h),
// since the edits were made on the picture as the page showed it.
std::vector<std::string> render_args(const EditSpec& spec, const std::string& input,
                                     const std::string& temp, FfmpegEncoder encoder,
                                     int orientation);

// Renders the edit of input into output through temp_output_path(output), then moves it into
// place once it is on the disk (place_written_file). Blocks for the ffmpeg run, under a watchdog
// scaled to the clip's length; a failure leaves no output and no part of it.
Status render_edit(const FfmpegContext& ffmpeg, const std::filesystem::path& input,
                   const std::filesystem::path& output, const EditSpec& spec);

}  // namespace zorvo
