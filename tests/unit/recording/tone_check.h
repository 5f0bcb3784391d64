#pragma once

#include <string>

namespace zorvo::testing {

// The longest stretch, in seconds, where a continuous tone of `frequency` is broken in a media
// file's sound: quiet, or off its sine. Very large when the file holds less than 150 ms of sound.
double longest_tone_break(const std::string& file, double frequency);

}  // namespace zorvo::testing
