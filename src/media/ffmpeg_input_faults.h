#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvo {

// A file ffmpeg reads under a name the user never gave it (an inherited descriptor's
// /proc/self/fd/<n>), and the name the user knows it by.
struct InputName {
    std::string path;
    std::string name;
};

// What the error output of a failed ffmpeg run says went wrong with its one named input, in the
// program's words: "<name> could not be read: the file is empty" (or "...: the file is damaged or
// incomplete") for what ffmpeg could not read or decode no picture of, and "<name> has no picture
// to make <product> from" ("<name> has no picture" without a product) for an output left with no
// stream. None for any other failure, or a run that reads no named input or several.
std::optional<std::string> input_fault(std::string_view err, const std::vector<InputName>& inputs,
                                       std::string_view product);

// The text with every named input's path replaced by its name.
std::string with_input_names(std::string text, const std::vector<InputName>& inputs);

}  // namespace zorvo
