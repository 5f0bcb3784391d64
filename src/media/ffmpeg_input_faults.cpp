#include "media/ffmpeg_input_faults.h"

#include <cctype>
#include <filesystem>

namespace zorvo {

namespace {

// ffmpeg's words when it cannot open an input, after the input's path and ": ".
constexpr std::string_view kUnreadable = "Invalid data found when processing input";
// Its words when it opened the input but could decode no picture of the stream it was to use.
constexpr std::string_view kNoPictureDecoded = "Cannot determine format of input stream";
// Its words when nothing of the input could go to the output (no picture, and sound left out).
constexpr std::string_view kNoStream = "does not contain any stream";

// Whether the path found at `at` ends there rather than going on into a longer name
// ("/proc/self/fd/4" in "/proc/self/fd/42").
bool ends_at(std::string_view text, size_t at) {
    if (at >= text.size()) return true;
    char next = text[at];
    return !std::isalnum(static_cast<unsigned char>(next)) && next != '.' && next != '_' &&
           next != '-' && next != '/';
}

bool is_empty(const std::string& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return !ec && size == 0;
}

}  // namespace

std::optional<std::string> input_fault(std::string_view err, const std::vector<InputName>& inputs,
                                       std::string_view product) {
    if (inputs.size() != 1) return std::nullopt;
    const InputName& input = inputs.front();
    const std::string unreadable = input.path + ": " + std::string(kUnreadable);
    if (err.find(unreadable) != std::string_view::npos ||
        err.find(kNoPictureDecoded) != std::string_view::npos) {
        return input.name + " could not be read: the file is " +
               (is_empty(input.path) ? "empty" : "damaged or incomplete");
    }
    if (err.find(kNoStream) != std::string_view::npos) {
        std::string text = input.name + " has no picture";
        if (!product.empty()) text += " to make " + std::string(product) + " from";
        return text;
    }
    return std::nullopt;
}

std::string with_input_names(std::string text, const std::vector<InputName>& inputs) {
    for (const InputName& input : inputs) {
        if (input.path.empty()) continue;
        for (size_t at = text.find(input.path); at != std::string::npos;
             at = text.find(input.path, at)) {
            if (ends_at(text, at + input.path.size())) {
                text.replace(at, input.path.size(), input.name);
                at += input.name.size();
            } else {
                at += input.path.size();
            }
        }
    }
    return text;
}

}  // namespace zorvo
